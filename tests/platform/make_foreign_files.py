#!/usr/bin/env python3
"""Makes compound files with writers other than ours (xlwt, libgsf, wixl) for the interoperability
tests, once per build. A writer that is not installed makes no file; the test names its package."""
import os
import shutil
import subprocess
import sys
import tempfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name in os.listdir(out):
    os.remove(os.path.join(out, name))


def pattern(size, seed):
    x = 2463534242 + seed
    data = bytearray(size)
    for i in range(size):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        data[i] = x & 0xFF
    return bytes(data)


try:
    import xlwt

    book = xlwt.Workbook()
    for n in range(3):
        sheet = book.add_sheet('Sheet%d' % n)
        for r in range(300):
            for c in range(6):
                sheet.write(r, c, 'cell %d %d %d' % (n, r, c) if c % 2 else r * c + n)
    book.save(os.path.join(out, 'xlwt-large.xls'))
    book = xlwt.Workbook()
    book.add_sheet('Small').write(0, 0, 'one cell')
    book.save(os.path.join(out, 'xlwt-small.xls'))
except ImportError:
    pass

with tempfile.TemporaryDirectory() as work:
    if shutil.which('gsf'):
        inputs = []
        for seed, size in enumerate([1, 100, 700, 4095, 4096, 70000, 0]):
            path = os.path.join(work, 'part%d.bin' % seed)
            with open(path, 'wb') as f:
                f.write(pattern(size, seed))
            inputs.append(path)
        subprocess.run(['gsf', 'createole', os.path.join(out, 'gsf.ole')] + inputs, check=True)
    if shutil.which('wixl'):
        with open(os.path.join(work, 'readme.txt'), 'w') as f:
            f.write('A file to install.\n' * 200)
        with open(os.path.join(work, 'sample.wxs'), 'w') as f:
            f.write('''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Sample" Language="1033" Version="1.0.0" Manufacturer="Tests"
           UpgradeCode="12345678-1234-1234-1234-123456789012">
    <Package InstallerVersion="200" Compressed="yes" />
    <Media Id="1" Cabinet="sample.cab" EmbedCab="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Sample">
          <Component Id="Main" Guid="12345678-1234-1234-1234-123456789013">
            <File Id="Readme" Source="readme.txt" />
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="All" Level="1"><ComponentRef Id="Main" /></Feature>
  </Product>
</Wix>
''')
        subprocess.run(['wixl', '-o', os.path.join(out, 'wixl.msi'), 'sample.wxs'], cwd=work, check=True)

with open(os.path.join(out, 'stamp'), 'w') as f:
    f.write('made\n')
