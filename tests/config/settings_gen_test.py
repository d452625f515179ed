#!/usr/bin/env python3
"""Tests of the settings schema generator (src/config/generator/settings_gen.py): the schema
language, its checks and what the generated code holds. The generated code itself is compiled
and exercised by the C++ tests of tests/config."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
GENERATOR = os.path.join(ROOT, 'src', 'config', 'generator')
sys.path.insert(0, GENERATOR)

import settings_gen as gen  # noqa: E402


def generate(*texts):
    """Generates schemas given as (name, text) pairs; returns {file: text}."""
    schemas = [gen.parse_schema(text, name + '.schema') for name, text in texts]
    return gen.generate(schemas)


class Names(unittest.TestCase):
    def test_snake_case(self):
        cases = [('MirnSettingsWindow', 'mirn_settings_window'), ('NvencProfileAV1', 'nvenc_profile_a_v1'),
                 ('GigE', 'gig_e'), ('V4l2MenuConfig', 'v4l2_menu_config'), ('Key', 'key'),
                 ('RawRecordingLoopSettings', 'raw_recording_loop_settings')]
        for name, snake in cases:
            with self.subTest(name=name):
                self.assertEqual(gen.snake_case(name), snake)

    def test_keywords_get_an_underscore(self):
        files = generate(('a', 'enum Api { default native }\nrecord R { delete i32 }\n'))
        self.assertIn('default_ = 0,', files['a.h'])
        self.assertIn('int32_t delete_ = 0;', files['a.h'])
        # The key in the file stays the schema's name.
        self.assertIn('{.name = "delete", .type = FieldType::Int', files['a.cpp'])
        self.assertIn('"default", "native"', files['a.cpp'])


class Parsing(unittest.TestCase):
    def test_enumerations(self):
        s = gen.parse_schema('enum Mirn::Key last = key_last { key_unknown = -1  key_space = 32, key_a\n key_b }\n'
                             'enum Plain { a b }\n')
        key, plain = s.enums
        self.assertEqual(key.cpp_name, 'Mirn::Key')
        self.assertEqual(key.values, [('key_unknown', -1), ('key_space', 32), ('key_a', 33), ('key_b', 34)])
        self.assertEqual(key.last_name, 'key_last')
        self.assertEqual(plain.cpp_name, 'Mirn::Config::Plain')
        self.assertIsNone(plain.last_name)

    def test_fields_defaults_and_flags(self):
        s = gen.parse_schema('record R {\n  a r32 = 1.5 merge skip_undo   # comment\n'
                             '  b vector<string> = [ "x",\n "y" ]\n  c i32 required hook(h)\n}\n')
        a, b, c = s.records[0].fields
        self.assertEqual(a.flags, {'merge', 'skip_undo'})
        self.assertEqual(b.type.name, 'vector')
        self.assertEqual(b.type.elem.name, 'string')
        self.assertEqual(c.flags, {'required'})
        self.assertEqual(c.hook, 'h')

    def test_errors_name_file_and_line(self):
        cases = [
            ('record R {\n  a i32 bogus\n}\n', 'x.schema:2: unknown field flag'),
            ('enum E { a a }\n', 'x.schema:1: duplicate value'),
            ('enum E { a = 1 b = 1 }\n', 'x.schema:1: duplicate code 1'),
            ('enum E { }\n', 'has no values'),
            ('record R {\n  a i32 = $\n}\n', "x.schema:2: unexpected character '$'"),
            ('widget W {}\n', 'expected namespace, import'),
            ('record R { a i32 }\nnamespace X\n', 'namespace must come once'),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(gen.SchemaError) as err:
                    gen.parse_schema(text, 'x.schema')
                self.assertIn(message, str(err.exception))


class Checks(unittest.TestCase):
    def check_error(self, texts, message):
        with self.assertRaises(gen.SchemaError) as err:
            generate(*texts)
        self.assertIn(message, str(err.exception))

    def test_type_and_default_errors(self):
        cases = [
            ('record R { a Missing }\n', "unknown type 'Missing'"),
            ('record R { a i32 = 1.5 }\n', 'is not an integer'),
            ('record R { a i32 = 3000000000 }\n', 'does not fit the field'),
            ('record R { a r32 = 1e39 }\n', 'outside the range of a 32-bit float'),
            ('record R { a bool = 1 }\n', 'expected true or false'),
            ('record R { a Vec3 = (1, 2) }\n', 'expected (x, x, x) for Vec3'),
            ('enum E { x y }\nrecord R { a E = z }\n', "'z' is not a value of Mirn::Config::E"),
            ('record R { a Uuid = "1234" }\n', 'is not a UUID'),
            ('record R { a Rotation = deg(1, 2) }\n', 'deg() takes 3 numbers'),
            ('record R { a option<r32> = 2.0 }\n', 'expected none or some(value)'),
            ('record I { x i32 }\nrecord R { a I = { y = 1 } }\n', "I has no field 'y'"),
            ('record R nodefaults { a i32 = 1 }\n', 'declares no defaults'),
            ('record R { a i32\n a r32 }\n', "duplicate field 'a'"),
            ('record R { save i32 }\n', "field name 'save' is reserved"),
            ('record R { a vector<bool> }\n', 'vector<bool> is not supported'),
            ('record R { a vector<vector<i32>> }\n', 'vector<vector> is not supported'),
            ('record I { x i32 }\nrecord R { a option<I> }\n', 'option of a record is not supported'),
            ('record R { a r32 }\nrecord R { b i32 }\n', 'Mirn::Config::R is already declared'),
            ('record A { b B }\nrecord B { a A }\n', 'records hold each other by value'),
            ('record R { a i32 accept_int }\n', 'accept_int applies to r32 and option<r32> fields only'),
            ('record R { a option<i32> accept_int }\n', 'accept_int applies to r32 and option<r32> fields only'),
            ('record R { a i32\n b i32 memory merge }\n', 'an in-memory field takes no other flag'),
            ('record R { a i32\n b i32 memory hook(h) }\n', 'an in-memory field takes no other flag'),
            ('record R { a i32 memory }\n', 'record R has no stored field'),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.check_error([('x', text)], message)

    def test_union_checks(self):
        base = 'enum K { a b }\nrecord A { x i32 }\n'
        cases = [
            (base + 'union U tag K { c A }\n', "'c' is not a value of Mirn::Config::K"),
            (base + 'union U tag A { a A }\n', 'must be an enumeration'),
            (base + 'union U tag K { a K }\n', 'union members must be records'),
            (base + 'union U tag K { a A }\nrecord R { d U }\n', 'needs a field of Mirn::Config::K before it'),
            (base + 'union U tag K { a A }\nrecord R { k K\n d U = {} }\n', 'takes the defaults of its members'),
            (base + 'union U tag K { a A }\nrecord R { k K\n d U tag(z) }\n', "unknown tag field 'z'"),
            (base + 'record R { a i32 optional }\n', 'optional applies to union fields'),
            (base + 'union U tag K { a A }\nrecord R { k K\n d U optional required }\n',
             'optional applies to union fields'),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.check_error([('x', text)], message)

    def test_imports(self):
        other = ('other', 'record Shared { x i32 }\n')
        # Without the import the type is not visible; with it, it is.
        self.check_error([other, ('main', 'record R { s Shared }\n')], 'declared in schema other, which is not imported')
        files = generate(other, ('main', 'import other\nrecord R { s Shared }\n'))
        self.assertIn('#include "generated_settings/other.h"', files['main.h'])
        self.assertIn('&::Mirn::Config::Shared::kInfo', files['main.cpp'])
        self.check_error([('main', 'import nothing\n')], "unknown schema 'nothing'")
        self.check_error([('a', 'import b\n'), ('b', 'import a\n')], 'import cycle')

    def test_record_literal_reaches_into_a_later_schema(self):
        # The importing schema comes first: its literal names fields of a record resolved later.
        files = generate(('main', 'import other\nrecord R { s Shared = {x = 2, y = {z = 1.5}} }\n'),
                         ('other', 'record Inner { z r32 }\nrecord Shared { x i32\n y Inner }\n'))
        self.assertIn('r.x = 2; r.y = [] { ::Mirn::Config::Inner r; r.z = 1.5f; return r; }();', files['main.cpp'])
        self.check_error([('main', 'import other\nrecord R { s Shared = {x = 1.5} }\n'),
                          ('other', 'record Shared { x i32 }\n')], "'1.5' is not an integer")


class Generated(unittest.TestCase):
    def test_strictness_follows_required_fields(self):
        files = generate(('x', 'record Plain { a i32 }\nrecord Req { a i32 required }\n'
                               'record None nodefaults { a i32 }\n'))
        cpp = files['x.cpp']
        self.assertIn('.fields = Plain::kFields, .field_count = &Plain::kFieldCount, .size = sizeof(Plain), '
                      '.strict = true,', cpp)
        self.assertIn('.fields = Req::kFields, .field_count = &Req::kFieldCount, .size = sizeof(Req), '
                      '.strict = false,', cpp)
        self.assertIn('.fields = None::kFields, .field_count = &None::kFieldCount, .size = sizeof(None), '
                      '.strict = false,', cpp)
        self.assertIn('{.name = "a", .type = FieldType::Int, .size = sizeof(::Mirn::Config::None::a), '
                      '.offset = offsetof(::Mirn::Config::None, a), .merge_changes = false, .skip_undo = false, '
                      '.members = nullptr, .member_count = nullptr, .element = nullptr, .enum_info = nullptr, '
                      '.option = nullptr, .record = nullptr, .flags = kFieldRequired, .aux = 0, .hooks = nullptr, '
                      '.name_bit = ::Mirn::reflection::name_sieve_bit("a")}',
                      cpp)

    def test_whitelisted_fields_carry_their_mark(self):
        cpp = generate(('x', 'record R {\n  a i32 merge whitelisted\n  b i32 required whitelisted\n  c i32\n}\n'))['x.cpp']
        self.assertIn('.offset = offsetof(::Mirn::Config::R, a), .merge_changes = true, .skip_undo = false, '
                      '.members = nullptr, .member_count = nullptr, .element = nullptr, .enum_info = nullptr, '
                      '.option = nullptr, .record = nullptr, .flags = kFieldWhitelisted, .aux = 0', cpp)
        self.assertIn('.flags = kFieldRequired | kFieldWhitelisted, .aux = 0', cpp)
        self.assertIn('.offset = offsetof(::Mirn::Config::R, c), .merge_changes = false, .skip_undo = false, '
                      '.members = nullptr, .member_count = nullptr, .element = nullptr, .enum_info = nullptr, '
                      '.option = nullptr, .record = nullptr, .flags = 0, .aux = 0', cpp)

    def test_path_fields_carry_their_mark(self):
        cpp = generate(('x', 'record R {\n  a string path\n  b vector<string> merge path\n  c string\n}\n'))['x.cpp']
        self.assertIn('.offset = offsetof(::Mirn::Config::R, a), .merge_changes = false', cpp)
        self.assertEqual(cpp.count('.flags = kFieldPath, .aux = 0'), 2)
        self.assertIn('using ::Mirn::reflection::kFieldPath;', cpp)

    def test_optional_union_keeps_the_record_strict(self):
        base = 'enum K { a b }\nrecord A { x i32 }\nunion U tag K { a A }\n'
        cpp = generate(('x', base + 'record Opt { k K\n d U optional }\nrecord Req { k K\n d U }\n'))['x.cpp']
        self.assertIn('.fields = Opt::kFields, .field_count = &Opt::kFieldCount, .size = sizeof(Opt), '
                      '.strict = true,', cpp)
        self.assertIn('.fields = Req::kFields, .field_count = &Req::kFieldCount, .size = sizeof(Req), '
                      '.strict = false,', cpp)
        self.assertIn('.offset = offsetof(::Mirn::Config::Opt, d), .merge_changes = false, .skip_undo = false, '
                      '.members = ::Mirn::Config::U::kFields, .member_count = &::Mirn::Config::U::kFieldCount, '
                      '.element = nullptr, .enum_info = nullptr, .option = nullptr, '
                      '.record = &::Mirn::Config::U::kInfo, .flags = kFieldUnion, '
                      '.aux = offsetof(::Mirn::Config::Opt, k), .hooks = nullptr, '
                      '.name_bit = ::Mirn::reflection::name_sieve_bit("d")}', cpp)

    def test_boxed_union_holds_members_in_boxes_behind_accessors(self):
        base = ('enum K { a b }\nrecord A { x i32 }\nrecord B { id Uuid = generate }\n'
                'union U boxed tag K { a A\n b B }\nrecord R { k K\n d U }\n')
        files = generate(('x', base))
        header, cpp = files['x.h'], files['x.cpp']
        self.assertIn('    const ::Mirn::Config::A& a() const { return a_.get(); }\n'
                      '    ::Mirn::Config::A& a() { return a_.get(); }\n', header)
        self.assertIn('    ::Mirn::Boxed<::Mirn::Config::A> a_;\n    ::Mirn::Boxed<::Mirn::Config::B> b_;\n', header)
        self.assertIn('.offset = offsetof(::Mirn::Config::U, a_), ', cpp)
        self.assertIn('.record = &::Mirn::Config::A::kInfo, .flags = kFieldBoxed, ', cpp)
        self.assertIn('{&engine::boxed_read<decltype(U::a_)>, &engine::boxed_write<decltype(U::a_)>, '
                      '&engine::boxed_made<decltype(U::a_)>},\n'
                      '    {&engine::boxed_read<decltype(U::b_)>, &engine::boxed_write<decltype(U::b_)>, '
                      '&engine::boxed_made<decltype(U::b_)>},\n', cpp)
        self.assertIn('.boxes = kBoxes_u, .owner_only = false};', cpp)
        # A plain union keeps its members as data members, reached at their offsets.
        plain = generate(('y', base.replace(' boxed', '')))
        self.assertIn('    ::Mirn::Config::A a;\n', plain['y.h'])
        self.assertIn('.boxes = nullptr, .owner_only = false};', plain['y.cpp'])

    def test_owner_only_records_say_so_in_their_info(self):
        files = generate(('x', 'record Secret owner_only { key string }\nrecord Both nodefaults owner_only { a i32 }\n'
                               'record Open { a i32 }\n'))
        cpp = files['x.cpp']
        self.assertIn('constinit const RecordInfo Secret::kInfo = {.full_name = "Mirn::Config::Secret"', cpp)
        for name, owner in (('Secret', 'true'), ('Both', 'true'), ('Open', 'false')):
            info = cpp[cpp.index('RecordInfo %s::kInfo' % name):]
            self.assertIn('.owner_only = %s};' % owner, info[:info.index('\n')])
        self.assertIn('// Mirn::Config::Both (no defaults: every field is required)', files['x.h'])  # both modifiers

    def test_boxed_union_checks(self):
        base = 'enum K { a a_ }\nrecord A { x i32 }\n'
        with self.assertRaisesRegex(gen.SchemaError, "member 'a' of a boxed union is held in 'a_'"):
            generate(('x', base + 'union U boxed tag K { a A\n a_ A }\n'))
        generate(('x', base + 'union U tag K { a A\n a_ A }\n'))  # fine when not boxed
        with self.assertRaisesRegex(gen.SchemaError, 'expected \'tag\''):
            generate(('x', base + 'union U boxd tag K { a A }\n'))

    def test_records_come_after_what_they_hold(self):
        files = generate(('x', 'record Outer { i Inner\n list vector<Outer> }\nrecord Inner { a i32 }\n'))
        header = files['x.h']
        self.assertLess(header.index('struct Inner {'), header.index('struct Outer {'))

    def test_defaults(self):
        files = generate(('x', '''
enum E { a b }
record I { x i32 = 1
  y E }
record R {
  f r32 = 2
  v Vec3 = (1, -0.5, 3e2)
  r Rotation = deg(0, 90, 0)
  u Uuid = generate
  n Uuid = "01234567-89ab-cdef-0123-456789abcdef"
  o option<r32> = some(6)
  e E = b
  i I = { x = 4  y = b }
  l vector<I> = [ {}, { x = 2 } ]
  c r32 = `3.0f * 2.0f`
  s string = "a\\"b"
}
'''))
        h, cpp = files['x.h'], files['x.cpp']
        for expected in ['float f = 2.0f;', '::Mirn::Vec3 v = ::Mirn::Vec3{1.0f, -0.5f, 3e2f};',
                         '::Mirn::Rotation r = ::Mirn::Rotation::fromEulerDegrees(::Mirn::Vec3{0.0f, 90.0f, 0.0f});',
                         '::Mirn::Uuid u = ::Mirn::Uuid::generate();',
                         '::Mirn::Uuid n = ::Mirn::Uuid{{0x01, 0x23, 0x45, 0x67, 0x89, 0xab',
                         '::Mirn::Option<float> o = ::Mirn::Option<float>::some(6.0f);',
                         '::Mirn::Config::E e = ::Mirn::Config::E::b;',
                         '::Mirn::Config::I i = detail::default_r_i();',
                         'std::vector<::Mirn::Config::I> l = detail::default_r_l();',
                         'float c = 3.0f * 2.0f;', 'std::string s = "a\\"b";',
                         # Fields without a default start at zero or the first enumeration value.
                         '::Mirn::Config::E y = ::Mirn::Config::E::a;']:
            self.assertIn(expected, h)
        self.assertIn('::Mirn::Config::I default_r_i() { return [] { ::Mirn::Config::I r; r.x = 4; '
                      'r.y = ::Mirn::Config::E::b; return r; }(); }', cpp)

    def test_enumeration_tables(self):
        files = generate(('x', 'enum Mirn::LogLevel extern "utils/log.h" last { trace debug }\n'
                               'enum Mode { one two }\n'))
        h, cpp = files['x.h'], files['x.cpp']
        self.assertIn('#include "utils/log.h"', h)
        self.assertNotIn('enum class LogLevel', h)  # defined elsewhere; only its tables here
        self.assertIn('static_assert(static_cast<int32_t>(::Mirn::LogLevel::debug) == 1);', cpp)
        self.assertIn('{.size = 4, .full_name = "Mirn::LogLevel", .names = kNames_log_level, '
                      '.codes = kCodes_log_level, .count = 2, .last_name = "last", '
                      '.possible_values = "trace, debug, last"}', cpp)
        self.assertIn('{.size = 4, .full_name = "Mirn::Config::Mode", .names = kNames_mode, .codes = kCodes_mode, '
                      '.count = 2, .last_name = nullptr, .possible_values = "one, two"}', cpp)
        self.assertIn('bool lookup_enum_mode(config_setting_t* setting, const char* name, '
                      '::Mirn::Config::Mode* out, bool required);', h)

    def test_in_memory_fields_have_no_descriptor(self):
        files = generate(('x', 'record R {\n  a i32\n  m string = "Mirn" memory\n  b option<r32> accept_int\n}\n'))
        h, cpp = files['x.h'], files['x.cpp']
        # A member with its default, between the stored ones, but outside the table.
        self.assertLess(h.index('int32_t a = 0;'), h.index('std::string m = "Mirn";'))
        self.assertLess(h.index('std::string m = "Mirn";'), h.index('::Mirn::Option<float> b;'))
        self.assertNotIn('{"m",', cpp)
        self.assertIn('constinit const int32_t R::kFieldCount = 2;', cpp)
        self.assertIn('.offset = offsetof(::Mirn::Config::R, b), .merge_changes = false, .skip_undo = false, '
                      '.members = nullptr, .member_count = nullptr, .element = nullptr, .enum_info = nullptr, '
                      '.option = &::Mirn::Config::detail::kOptionOf_r32, .record = nullptr, '
                      '.flags = kFieldAcceptInt, .aux = 0, .hooks = nullptr, '
                      '.name_bit = ::Mirn::reflection::name_sieve_bit("b")}', cpp)
        # A record whose only required field is in memory stays strict.
        files = generate(('y', 'record S nodefaults {\n  a i32\n}\nrecord T {\n  a i32\n  m i32 memory\n}\n'))
        self.assertIn('.size = sizeof(T), .strict = true,', files['y.cpp'])

    def test_schema_comments_reach_the_header(self):
        h = generate(('x', '''
# ---- section ----

# How a frame is cut.
# Two lines.
enum Cut { none crop }
enum Kind { a b }        # one-line enumeration
# Placement of a flat video.
record Flat {
    size       Vec2i = (640, 480)     # pixels
    # Not the controller's own default.
    timeout    r32 = 2.5  merge       # seconds
    list       vector<i32> = [ 1,     # first
                               2 ]
    plain      i32
}
record Pair { x i32 }            # one value
'''))['x.h']
        for expected in [
                '    ::Mirn::Vec2i size = ::Mirn::Vec2i{640, 480};  // pixels\n',
                '    // Not the controller\'s own default.\n    float timeout = 2.5f;  // seconds\n',
                '    int32_t plain = 0;\n',
                '// How a frame is cut.\n// Two lines.\nenum class Cut : int32_t {',
                '// one-line enumeration\nenum class Kind : int32_t {',
                '// Mirn::Config::Flat\n// Placement of a flat video.\nstruct Flat {',
                '// one value\nstruct Pair {']:
            self.assertIn(expected, h)
        # A comment inside a default, or on the line of a one-line record, names no single field;
        # a section heading apart from the declaration is not its comment.
        self.assertNotIn('first', h)
        self.assertIn('    int32_t x = 0;\n', h)
        self.assertNotIn('section', h)

    def test_comment_cannot_swallow_the_next_line(self):
        h = generate(('x', 'record R {\n  a i32   # ends in a backslash \\\n  b i32\n}\n'))['x.h']
        self.assertIn('int32_t a = 0;  // ends in a backslash\n    int32_t b = 0;', h)

    def test_descriptors_name_every_member_in_declaration_order(self):
        # The C++ structs of the descriptors, member names in order; a designated initialiser must
        # follow that order, and every row names every member, so no value is taken for another.
        with open(os.path.join(ROOT, 'src', 'config', 'reflection.h'), encoding='utf-8') as f:
            text = f.read()
        members = {}
        for struct in ('FieldInfo', 'TypeInfo', 'EnumInfo', 'RecordInfo'):
            body = re.search(r'\nstruct %s \{\n(.*?)\n\};' % struct, text, re.S).group(1)
            members[struct] = re.findall(r'(\w+)(?:\)\(.*?\))?;', re.sub(r'//[^\n]*', '', body))
        files = generate(('x', 'enum K { a b }\nenum M { m }\nrecord A { x i32 }\nunion U tag K { a A }\n'
                               'union V boxed tag K { a A }\n'
                               'record R {\n  k K\n  d U\n  e V\n  l vector<K>\n  o option<K>\n}\n'))
        cpp = files['x.cpp']
        rows = {
            'FieldInfo': re.findall(r'^    (\{\.name = .*\}),$', cpp, re.M),
            'TypeInfo': re.findall(r'const TypeInfo \S+ = (\{.*\});', cpp),
            'EnumInfo': re.findall(r'EnumInfo \S+ = (\{.*\});', cpp),
            'RecordInfo': re.findall(r'const RecordInfo \S+ = (\{.*\});', cpp),
        }
        for struct, found in rows.items():
            self.assertGreaterEqual(len(found), 2, struct)
            for row in found:
                with self.subTest(struct=struct, row=row):
                    self.assertEqual(re.findall(r'(?:\{|, )\.(\w+) = ', row), members[struct])

    def test_header_stays_free_of_libconfig(self):
        files = generate(('x', 'record R { a i32 }\n'))
        self.assertNotIn('libconfig', files['x.h'])
        self.assertIn('#include "config/settings_engine.h"', files['x.cpp'])


class CommandLine(unittest.TestCase):
    def test_writes_only_changed_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            schema = os.path.join(tmp, 'one.schema')
            with open(schema, 'w') as f:
                f.write('record One { a i32 }\n')
            out = os.path.join(tmp, 'out')
            run = [sys.executable, os.path.join(GENERATOR, 'settings_gen.py'), '--out', out, schema]
            self.assertEqual(subprocess.run(run).returncode, 0)
            header = os.path.join(out, 'one.h')
            os.utime(header, (1, 1))
            self.assertEqual(subprocess.run(run).returncode, 0)
            self.assertEqual(os.stat(header).st_mtime, 1)  # unchanged text: untouched
            with open(schema, 'w') as f:
                f.write('record One { a i32 = $ }\n')
            failed = subprocess.run(run, capture_output=True, text=True)
            self.assertEqual(failed.returncode, 1)
            self.assertIn('one.schema:1: unexpected character', failed.stderr)

    def test_program_schemas_generate(self):
        folder = os.path.join(ROOT, 'src', 'config', 'schema')
        paths = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith('.schema'))
        schemas, extra = gen.load_schemas(paths)
        files = gen.generate(schemas, extra)
        self.assertIn('struct MirnSettings {', files['mirn_settings.h'])
        self.assertIn('constinit const int32_t ProjectSettings::kFieldCount = 51;', files['project_settings.cpp'])


if __name__ == '__main__':
    unittest.main()
