#!/usr/bin/env python3
"""Makes compound files with writers other than ours (xlwt, libgsf, wixl, Perl's OLE::Storage_Lite and
Spreadsheet::WriteExcel) for the interoperability tests, once per build, and copies the spreadsheets
the Perl packages ship as examples beside them. A writer that is not installed makes no file; the
test names its package."""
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

# OLE::Storage_Lite: 60 streams of 0 to 9000 bytes (its chains run on into each other). And
# Spreadsheet::WriteExcel with document properties, which it writes through OLE::Storage_Lite: a
# small sheet and one of 60,000 rows.
OLE_STORAGE_LITE = r'''
use strict; use OLE::Storage_Lite;
my @streams;
for my $i (0..59) {
    my $size = $i == 0 ? 5000 : ($i * 997) % 9000;
    my $data = join('', map { chr(($i * 31 + $_ * 7) & 255) } 0..$size - 1);
    push @streams, OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs("Stream$i"), $data);
}
OLE::Storage_Lite::PPS::Root->new(undef, undef, \@streams)->save($ARGV[0]) or die;
'''
WRITE_EXCEL = r'''
use strict; use Spreadsheet::WriteExcel;
my ($file, $rows) = @ARGV;
my $book = Spreadsheet::WriteExcel->new($file) or die;
$book->set_properties(title => 'Rows', author => 'Tests', comments => 'Made by the tests');
my $sheet = $book->add_worksheet();
for my $r (0..$rows - 1) { $sheet->write($r, 0, $r); $sheet->write($r, 1, "row $r"); }
$book->close();
'''


def perl(script, args):
    """Runs a Perl script; False when perl or the module it uses is missing."""
    if not shutil.which('perl'):
        return False
    return subprocess.run(['perl', '-e', script] + args, stderr=subprocess.DEVNULL).returncode == 0


perl(OLE_STORAGE_LITE, [os.path.join(out, 'ole-storage-lite.ole')])
if perl(WRITE_EXCEL, [os.path.join(out, 'writeexcel-small.xls'), '3']):
    perl(WRITE_EXCEL, [os.path.join(out, 'writeexcel-large.xls'), '60000'])
for name, example in [('ole-storage-lite-example.xls', '/usr/share/doc/libole-storage-lite-perl/examples/test.xls'),
                      ('writeexcel-example.xls',
                       '/usr/share/doc/libspreadsheet-writeexcel-perl/examples/external_charts/Chart1.xls')]:
    if os.path.exists(example):
        shutil.copyfile(example, os.path.join(out, name))

with open(os.path.join(out, 'stamp'), 'w') as f:
    f.write('made\n')
