#include "core/charsetprescan.h"

#include <gtest/gtest.h>

using kv::charset::DeclaredCharset;

// The declaration is found where browsers find it, and nowhere else.
TEST(CharsetPrescan, FindsTheDeclarationBrowsersRead)
{
    struct Row {
        const char *head;
        const char *expected;
    } rows[] = {
        {"<meta charset=\"UTF-8\">", "utf-8"},
        {"<META CHARSET=koi8-r>", "koi8-r"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\">", "iso-8859-2"},
        {"<meta content='text/html; charset=\"shift_jis\"' http-equiv=content-type>", "shift_jis"},
        // Passed over: comments (however they close), and declarations inside quoted values.
        {"<!-- <meta charset=iso-8859-1> --><meta charset=\"utf-8\">", "utf-8"},
        {"<!--\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">\n-->\n<meta charset=utf-8>", "utf-8"},
        {"<!--><meta charset=koi8-r>", "koi8-r"},
        {"<!--->--><meta charset=euc-jp>", "euc-jp"},
        {"<!-- <meta charset=iso-8859-1>", ""},
        {"<div title=\"<meta charset=koi8-r>\"><meta charset=utf-8>", "utf-8"},
        {"<script>x = '<meta charset=koi8-r>'</script>", "koi8-r"}, // browsers read this one too
        {"<!DOCTYPE html <meta charset=koi8-r>><meta charset=gbk>", "gbk"},
        {"<?xml version=\"1.0\" <meta charset=koi8-r>?><meta charset=big5>", "big5"},
        // A content attribute counts only beside http-equiv="Content-Type"; a repeated attribute
        // is the first one.
        {"<meta content=\"text/html; charset=koi8-r\"><meta charset=windows-1251>", "windows-1251"},
        {"<meta charset=koi8-r charset=utf-8>", "koi8-r"},
        {"<metal charset=koi8-r><meta/charset=\"iso-8859-7\">", "iso-8859-7"},
        // A UTF-16 name in a declaration read as bytes means UTF-8; x-user-defined is Windows-1252.
        {"<meta charset=utf-16le>", "utf-8"},
        {"<meta charset=x-user-defined>", "windows-1252"},
        {"<meta charset=\" utf-8 \">", "utf-8"},
        {"<meta name=description content=\"charset=koi8-r\">", ""},
        {"", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(DeclaredCharset(QByteArrayView(row.head)), QByteArray(row.expected)) << row.head;
}

// Only the first 1024 bytes are read.
TEST(CharsetPrescan, ReadsTheFirst1024Bytes)
{
    const QByteArray padding(1000, ' ');
    EXPECT_EQ(DeclaredCharset(padding + "<meta charset=koi8-r>"), QByteArray("koi8-r"));
    EXPECT_EQ(DeclaredCharset(padding + padding + "<meta charset=koi8-r>"), QByteArray());
}
