#!/usr/bin/env python3
"""Checks of cmake/unitygroups.py: which files may share a unity translation unit."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import unitygroups  # noqa: E402


def scan(text):
    return unitygroups.Scan(text)


class WhatAFileKeeps(unittest.TestCase):
    def test_names_that_reach_the_files_after_it(self):
        rows = [
            # (source, names it keeps to itself and that another file must not mention)
            ("namespace {\nint helper(int x) { return x; }\n}", {"helper"}),
            ("static QString helper(const QString &s)\n{\n    return s;\n}", {"helper"}),
            ("namespace {\nstruct Row { int a; };\nusing Rows = QList<Row>;\nconst int kLimit = 3;\n}",
             {"Row", "Rows", "kLimit"}),
            ("#define KV_CHECK(x) EXPECT_TRUE(x)\n", {"KV_CHECK"}),
            ("namespace {\ntemplate <typename T, int N = 2>\nT twice(T t) { return t * N; }\n}", {"twice"}),
            ("typedef QList<int> Numbers;\n", {"Numbers"}),
            ("namespace {\nstd::function<void(int)> &hook() { static std::function<void(int)> h; return h; }\n}",
             {"hook"}),
            ("static std::map<int, std::function<void()>> g_table;\nbool operator<(A a, B b) { return 1; }",
             {"g_table"}),
            ("namespace {\n[[noreturn]] void fail(const char *w) { throw w; }\n"
             "[[maybe_unused]] static int table[] = {1, 2};\n}", {"fail", "table"}),
            ("namespace {\nclass Sink final : public QObject {\n    Q_OBJECT\n};\n}", {"Sink"}),
            # what other files may see anyway: functions of the library's interface, members, macros'
            # uses, forward declarations, tests
            ("namespace kv {\nQString render(int) { return {}; }\n}", set()),
            ("void TFoo::paint(int) {}\nTFoo::TFoo() : m_x(1) {}\nTFoo::~TFoo() {}", set()),
            ("class QWidget;\nstruct Later;\n", set()),
            ("TEST(Suite, Name)\n{\n    int local = 1;\n    EXPECT_EQ(local, 1);\n}", set()),
            ("Q_DECLARE_METATYPE(Foo)\nnamespace {\nint after() { return 0; }\n}", {"after"}),
            # an unscoped enum's enumerators reach the namespace around it; a scoped enum's and a
            # class's do not
            ("namespace {\nenum { roleKind = Qt::UserRole, roleIndex = f(1, 2), rolePath };\n}",
             {"roleKind", "roleIndex", "rolePath"}),
            ("typedef enum { Red, Green } Colour;\nenum class Mode { Quick, Full };\n"
             "struct Box {\n    enum { Inner };\n};\n", {"Red", "Green", "Colour", "Mode", "Box"}),
        ]
        for source, names in rows:
            with self.subTest(source=source):
                self.assertEqual(scan(source).defined, names)

    def test_literals_and_comments_hide_their_text(self):
        s = scan('const char *a = R"css(#box { x: "}" })css";\n'
                 "// int commented() {\n"
                 "/* static int hidden; { */\n"
                 "const char b = '}';\n"
                 "const long c = 1'000'000;\n"
                 "namespace {\nint real() { return 1; }\n}\n")
        self.assertEqual(s.defined, {"a", "b", "c", "real"})
        self.assertNotIn("hidden", s.mentioned)
        self.assertNotIn("commented", s.mentioned)

    def test_member_accesses_and_qualified_names_are_no_mention(self):
        s = scan("void f(Obj o) { o.helper(); p->other(); kv::third(); fourth(); }")
        self.assertIn("fourth", s.mentioned)
        self.assertFalse({"helper", "other", "third"} & s.mentioned)

    def test_usings(self):
        s = scan("using namespace Qt::Literals::StringLiterals;\nusing namespace kv::styles;\n")
        self.assertEqual(s.usings, {"kv::styles"})

    def test_what_it_cannot_follow_is_refused(self):
        for source in ["namespace {\nint f() {\n", "int f() { }\n}\n", 'auto s = R"x(never closed',
                       "#define MAKE(name) int fn_##name() { return 0; }\nMAKE(one)\n"]:
            with self.subTest(source=source):
                with self.assertRaises(unitygroups.Unparsable):
                    scan(source)


class Grouping(unittest.TestCase):
    def group(self, files, max_lines=1000):
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for name, text in files.items():
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                paths.append(path)
            out = subprocess.run([sys.executable, os.path.join(HERE, "unitygroups.py"),
                                  "--max-lines", str(max_lines)] + paths,
                                 check=True, capture_output=True, text=True).stdout
        rows = [line.split("\t") for line in out.splitlines()]
        return [(group, os.path.basename(path)) for group, path in rows]

    def test_a_helper_of_a_common_name_keeps_the_files_apart(self):
        rows = self.group({
            "a.cpp": "namespace {\nQString readAll(const QString &p) { return p; }\n}\n"
                     "void a() { readAll({}); }\n",
            "b.cpp": "static QByteArray readAll(const QByteArray &p) { return p; }\n"
                     "void b() { readAll({}); }\n",
            "c.cpp": "void c() {}\n",
        })
        groups = dict((name, group) for group, name in rows)
        self.assertEqual(len(rows), 3)  # every file comes back
        self.assertNotEqual(groups["a.cpp"], groups["b.cpp"])
        self.assertTrue(groups["c.cpp"])  # c joins one of them
        self.assertIn(groups["c.cpp"], (groups["a.cpp"], groups["b.cpp"]))

    def test_using_directives_come_last_and_must_agree(self):
        rows = self.group({
            "a.cpp": "using namespace kv::styles;\nvoid a() {}\n",
            "b.cpp": "void b() {}\n",
            "c.cpp": "using namespace kv::editing;\nvoid c() {}\n",
        })
        self.assertEqual(rows, [("u1", "b.cpp"), ("u1", "a.cpp"), ("", "c.cpp")])

    def test_lines_bound_a_group_and_a_file_it_cannot_follow_stays_alone(self):
        rows = self.group({
            "a.cpp": "void a() {}\n" * 5,
            "b.cpp": "void b() {}\n" * 5,
            "c.cpp": "void c() {}\n" * 5,
            "d.cpp": "void d() {\n",
        }, max_lines=13)
        self.assertEqual(rows, [("u1", "a.cpp"), ("u1", "b.cpp"), ("", "c.cpp"), ("", "d.cpp")])


if __name__ == "__main__":
    unittest.main()
