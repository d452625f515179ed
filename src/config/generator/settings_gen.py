#!/usr/bin/env python3
"""Settings schema generator.

Reads the schema descriptions (*.schema) of the settings records and writes, per schema file,
a light C++ header (records, enumerations, declarations; no libconfig) and a source file
(descriptor tables, enumeration tables, the named reader/writer/diff wrappers and the five
entry points of every record). The reading, writing and comparing itself is done by the shared
descriptor-driven routines of src/config/settings_engine, so the generated sources are tables
and one-line wrappers.

Schema language (one declaration after the other, '#' starts a comment):

    namespace Mirn::Config              # namespace of this file's records (the default)
    import entity_settings              # another schema file whose records/enums are used here
    include "config/log_modules.h"      # header the generated header needs (defaults)
    cpp_include "config/hooks.h"        # header the generated source needs (field hooks)

    enum WindowMode { windowed windowed_fullscreen fullscreen }
    enum RenderingMode last { single_projection dome }      # "last" is read as the final value
    enum Mirn::Key last = key_last { key_unknown = -1  key_space = 32 }
    enum Mirn::LogLevel extern "utils/log.h" last { trace debug info }   # defined elsewhere

    record CadPuckSettings {
        invert       bool
        sensitivity  r32 = 5.0  merge
    }
    record RemapItem nodefaults { index i32  new_index i32 }   # every field is required
    record MirnSettings owner_only { ... }    # its files readable by their owner only (a secret in them)

    union StreamUnion tag StreamType {                          # members named after tag values
        realtime_nvenc_gstreamer  RealtimeStreamerSettings
    }
    union EntityUnion boxed tag EntityType { text TextSettings }  # members made when first written

A boxed union holds each member in a Mirn::Boxed (config/boxed.h) and offers it through
accessors, `u.text()` (const: the value, or a shared default while none was made; non-const:
the value, made first), so that a record holding the union costs only the members it uses.
An unmade member reads as one shared default, identifiers (Uuid = generate) included: the
program makes the member its tag selects before an entity uses the record.

A field's trailing comment (often its unit) and the comment lines directly above a field, record,
union or enumeration go with it into the generated header.

Field: name type [= default] [flags]. Types: i32 i64 r32 bool string Vec2i Vec4i Vec2 Vec3 Vec4
EulerDeg EulerRad Quat Rotation Uuid, an enumeration, a record, a union, vector<T>, option<T>.
Flags: merge, skip_undo (undo history), required (read with the record's required flag and
written without default skipping; a union field is required unless marked optional),
optional (a union field read and written like any optional field, so that its record keeps
strictness), whitelisted (a change of the field, or of anything inside it, may be applied to a
live entity that a peer built from these settings), path (a string, or vector<string>, naming
a file or folder, relative ones taken from the project's folder: a project saved into another
folder rewrites them), accept_int (an r32, or option<r32>, that also reads integer literals), memory (a
member of the record in memory only: no descriptor, never read, written or compared; copies
carry it),
hook(name) (hand-written reader/writer/diff of the field), tag(field) (the tag field of a union
field when it is not the nearest preceding field of the union's tag enumeration).
Defaults: numbers, "strings", true/false, enumeration value names, (x, y, z) for vectors,
identity / deg(x, y, z) / rad(x, y, z) / quat(w, x, y, z) for rotations, nil / generate /
"uuid text" for Uuids, none / some(v) for options, [a, b] for vectors, {field = v} for
records, and `C++ expression` for defaults computed by functions.

Usage: settings_gen.py --out DIR [--import-path DIR]... SCHEMA...
Tests: tests/config/settings_gen_test.py.
"""

import argparse
import os
import re
import sys

# --------------------------------------------------------------------------------------------
# Value types: schema word -> (FieldType name, C++ type, runtime helper suffix, vector text name)

VALUE_TYPES = {
    'i32': ('Int', 'int32_t', 'i32', 'std::vector<i32>'),
    'i64': ('Long', 'int64_t', 'i64', 'std::vector<i64>'),
    'r32': ('Float', 'float', 'r32', 'std::vector<r32>'),
    'bool': ('Bool', 'bool', 'bool', None),
    'string': ('String', 'std::string', 'string', 'std::vector<std::string>'),
    'Vec2i': ('Vec2i', '::Mirn::Vec2i', 'vec2i', 'std::vector<Vec2i>'),
    'Vec4i': ('Vec4i', '::Mirn::Vec4i', 'vec4i', 'std::vector<Vec4i>'),
    'Vec2': ('Vec2', '::Mirn::Vec2', 'vec2', 'std::vector<Vec2>'),
    'Vec3': ('Vec3', '::Mirn::Vec3', 'vec3', 'std::vector<Vec3>'),
    'Vec4': ('Vec4', '::Mirn::Vec4', 'vec4', 'std::vector<Vec4>'),
    'EulerDeg': ('EulerDeg', '::Mirn::Vec3', 'euler_deg', 'std::vector<EulerDeg>'),
    'EulerRad': ('EulerRad', '::Mirn::Vec3', 'euler_rad', 'std::vector<EulerRad>'),
    'Quat': ('Quat', '::Mirn::Quat', 'quat', 'std::vector<Quat>'),
    'Rotation': ('Rotation', '::Mirn::Rotation', 'rotation', 'std::vector<Rotation>'),
    'Uuid': ('Uuid', '::Mirn::Uuid', 'uuid', 'std::vector<Uuid>'),
}
VECTOR_COMPONENTS = {'Vec2i': 2, 'Vec4i': 4, 'Vec2': 2, 'Vec3': 3, 'Vec4': 4, 'EulerDeg': 3,
                     'EulerRad': 3, 'Quat': 4}
INT_VECTORS = ('Vec2i', 'Vec4i')

FIELD_FLAGS = ('merge', 'skip_undo', 'required', 'optional', 'accept_int', 'memory', 'whitelisted', 'path')
RESERVED_MEMBERS = ('New', 'save', 'saveToMemory', 'diff', 'kFields', 'kFieldCount', 'kInfo',
                    'kVectorInfo', 'kUnionCodes')
CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq'''.split())

I32_MIN, I32_MAX = -(2 ** 31), 2 ** 31 - 1
I64_MIN, I64_MAX = -(2 ** 63), 2 ** 63 - 1


class SchemaError(Exception):
    """A fault in a schema file, reported as 'file:line: message'."""

    def __init__(self, where, message):
        super().__init__('%s: %s' % (where, message) if where else message)


def snake_case(name):
    """MirnSettingsWindow -> mirn_settings_window, NvencProfileAV1 -> nvenc_profile_a_v1."""
    out = []
    for i, ch in enumerate(name):
        if ch.isupper() and i > 0:
            out.append('_')
        out.append(ch.lower())
    return ''.join(out)


def cpp_ident(name):
    """A schema name as a C++ identifier (keywords get a trailing underscore)."""
    return name + '_' if name in CPP_KEYWORDS else name


# --------------------------------------------------------------------------------------------
# Lexer

TOKEN_RE = re.compile(r'''
  (?P<ws>[ \t\r]+)
| (?P<comment>\#[^\n]*)
| (?P<nl>\n)
| (?P<cpp>`[^`\n]*`)
| (?P<string>"(?:[^"\\\n]|\\.)*")
| (?P<number>[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?)
| (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
| (?P<scope>::)
| (?P<punct>[{}\[\]()<>=,])
''', re.X)


class Token:
    __slots__ = ('kind', 'text', 'line')

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line

    def __repr__(self):
        return 'Token(%s, %r, %d)' % (self.kind, self.text, self.line)


def tokenize(text, path, comments=None):
    """The tokens of a schema text. Comments are no tokens; when `comments` is a dict, it receives
    line -> (text after '#', True when the comment is alone on its line)."""
    tokens = []
    pos, line = 0, 1
    line_has_code = False
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise SchemaError('%s:%d' % (path, line), 'unexpected character %r' % text[pos])
        kind = m.lastgroup
        value = m.group()
        if kind == 'nl':
            tokens.append(Token('nl', '\n', line))
            line += 1
            line_has_code = False
        elif kind == 'comment':
            if comments is not None:
                comments[line] = (value[1:].strip(), not line_has_code)
        elif kind != 'ws':
            tokens.append(Token(kind, value, line))
            line_has_code = True
        pos = m.end()
    tokens.append(Token('eof', '', line))
    return tokens


# --------------------------------------------------------------------------------------------
# Model

class EnumDef:
    def __init__(self, schema, qualname, line):
        self.schema, self.line = schema, line
        parts = qualname.split('::')
        self.name = parts[-1]
        self.namespace = '::'.join(parts[:-1]) if len(parts) > 1 else schema.namespace
        self.cpp_name = '%s::%s' % (self.namespace, self.name)
        self.snake = snake_case(self.name)
        self.values = []  # (name, code)
        self.doc = []  # comment lines of the schema above the declaration
        self.last_name = None
        self.extern_header = None
        self.vector_used = False
        self.option_used = False

    kind = 'enum'

    def code_of(self, name):
        for n, c in self.values:
            if n == name:
                return c
        return None


class RecordDef:
    kind = 'record'

    def __init__(self, schema, name, line):
        self.schema, self.name, self.line = schema, name, line
        self.cpp_name = '%s::%s' % (schema.namespace, name)
        self.snake = snake_case(name)
        self.nodefaults = False
        self.owner_only = False
        self.fields = []
        self.doc = []

    @property
    def strict(self):
        """True when no field is required: the root group is required and defaults are skipped."""
        return not any(f.is_required for f in self.stored_fields)

    @property
    def stored_fields(self):
        """The fields with a descriptor: every field but the in-memory ones."""
        return [f for f in self.fields if not f.in_memory]


class UnionDef:
    kind = 'union'

    def __init__(self, schema, name, line):
        self.schema, self.name, self.line = schema, name, line
        self.cpp_name = '%s::%s' % (schema.namespace, name)
        self.snake = snake_case(name)
        self.tag_name = None
        self.tag = None  # EnumDef
        self.members = []  # (name, type name, record, line)
        self.doc = []
        self.boxed = False  # members held in Mirn::Boxed, reached through accessors

    @staticmethod
    def storage_name(name):
        """The data member of a boxed union that holds member `name`."""
        return cpp_ident(name) + '_'



class TypeRef:
    """kind: 'value' (word), 'enum', 'record', 'union', 'vector', 'option'."""

    def __init__(self, name, line, elem=None):
        self.name, self.line, self.elem = name, line, elem
        self.kind = None
        self.target = None

    def cpp(self):
        if self.kind == 'value':
            return VALUE_TYPES[self.name][1]
        if self.kind in ('enum', 'record', 'union'):
            return '::' + self.target.cpp_name
        if self.kind == 'vector':
            return 'std::vector<%s>' % self.elem.cpp()
        if self.kind == 'option':
            return '::Mirn::Option<%s>' % self.elem.cpp()
        raise AssertionError(self.kind)

    def field_type(self):
        if self.kind == 'value':
            return VALUE_TYPES[self.name][0]
        return {'enum': 'Enum', 'record': 'Struct', 'union': 'Struct', 'vector': 'Vector',
                'option': 'Option'}[self.kind]


class FieldDef:
    def __init__(self, record, name, type_ref, line):
        self.record, self.name, self.type, self.line = record, name, type_ref, line
        self.default = None
        self.flags = set()
        self.hook = None
        self.tag_field_name = None
        self.tag_field = None
        self.doc = []  # comment lines of the schema above the field
        self.note = None  # the field's trailing comment (often its unit)
        self.last_line = line  # of its last token (a default may span lines)

    @property
    def is_required(self):
        if 'required' in self.flags or self.record.nodefaults:
            return True
        return self.type.kind == 'union' and 'optional' not in self.flags

    @property
    def in_memory(self):
        return 'memory' in self.flags


class Schema:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        self.namespace = 'Mirn::Config'
        self.imports = []
        self.includes = []
        self.cpp_includes = []
        self.enums = []
        self.records = []
        self.unions = []
        self.namespace_set = False
        self.has_declarations = False

    def where(self, line):
        return '%s:%d' % (self.path, line)


# --------------------------------------------------------------------------------------------
# Parser

class Parser:
    def __init__(self, text, path):
        self.comments = {}
        self.toks = tokenize(text, path, self.comments)
        self.i = 0
        self.schema = Schema(path)

    def where(self, tok=None):
        tok = tok or self.peek()
        return self.schema.where(tok.line)

    def peek(self):
        return self.toks[self.i]

    def next(self):
        tok = self.toks[self.i]
        self.i += 1
        return tok

    def error(self, message, tok=None):
        raise SchemaError(self.where(tok), message)

    def expect(self, kind, text=None):
        tok = self.next()
        if tok.kind != kind or (text is not None and tok.text != text):
            want = repr(text) if text is not None else kind
            got = 'end of file' if tok.kind == 'eof' else repr(tok.text)
            self.error('expected %s, found %s' % (want, got), tok)
        return tok

    def accept(self, kind, text=None):
        tok = self.peek()
        if tok.kind == kind and (text is None or tok.text == text):
            self.i += 1
            return tok
        return None

    def skip_newlines(self):
        while self.peek().kind == 'nl':
            self.i += 1

    def end_of_line(self):
        tok = self.peek()
        if tok.kind not in ('nl', 'eof'):
            self.error('unexpected %r at the end of the declaration' % tok.text, tok)

    def qualname(self):
        parts = [self.expect('ident').text]
        while self.accept('scope'):
            parts.append(self.expect('ident').text)
        return '::'.join(parts)

    def parse(self):
        s = self.schema
        while True:
            self.skip_newlines()
            tok = self.peek()
            if tok.kind == 'eof':
                return s
            word = self.expect('ident').text
            if word == 'namespace':
                if s.has_declarations or s.namespace_set:
                    self.error('namespace must come once, before the declarations', tok)
                s.namespace = self.qualname()
                s.namespace_set = True
                self.end_of_line()
            elif word == 'import':
                s.imports.append((self.expect('ident').text, tok.line))
                self.end_of_line()
            elif word == 'include':
                s.includes.append(self.expect('string').text)
                self.end_of_line()
            elif word == 'cpp_include':
                s.cpp_includes.append(self.expect('string').text)
                self.end_of_line()
            elif word in ('enum', 'record', 'union'):
                s.has_declarations = True
                d = {'enum': self.parse_enum, 'record': self.parse_record, 'union': self.parse_union}[word](tok)
                {'enum': s.enums, 'record': s.records, 'union': s.unions}[word].append(d)
                d.doc = self.comments_above(tok.line)
                end = self.toks[self.i - 1].line
                if end == tok.line and end in self.comments:
                    d.doc.append(self.comments[end][0])  # a one-line declaration's trailing comment
            else:
                self.error('expected namespace, import, include, cpp_include, enum, record or '
                           'union, found %r' % word, tok)

    def comments_above(self, line):
        """The comment lines directly above `line`, up to a blank or code line."""
        out = []
        line -= 1
        while line in self.comments and self.comments[line][1]:
            out.insert(0, self.comments[line][0])
            line -= 1
        return out

    def attach_field_comments(self, open_line, fields):
        """Gives each field the comments above it and its trailing comment. A field spread over
        several lines (a long default) keeps none: its comments describe the default's elements.
        Neither does the field of a one-line record: that comment is the record's."""
        for f in fields:
            f.doc = self.comments_above(f.line)
            comment = self.comments.get(f.line)
            if f.line == f.last_line and f.line != open_line and comment and not comment[1]:
                f.note = comment[0]

    def parse_enum(self, start):
        e = EnumDef(self.schema, self.qualname(), start.line)
        while not self.accept('punct', '{'):
            word = self.expect('ident')
            if word.text == 'extern':
                e.extern_header = self.expect('string').text
            elif word.text == 'last':
                e.last_name = 'last'
                if self.accept('punct', '='):
                    e.last_name = self.expect('ident').text
            else:
                self.error('expected extern, last or {, found %r' % word.text, word)
        code = 0
        while True:
            self.skip_separators()
            if self.accept('punct', '}'):
                break
            tok = self.expect('ident')
            if self.accept('punct', '='):
                num = self.expect('number')
                if not re.fullmatch(r'[-+]?\d+', num.text):
                    self.error('enumeration codes are integers', num)
                code = int(num.text)
            if e.code_of(tok.text) is not None:
                self.error('duplicate value %r in enumeration %s' % (tok.text, e.name), tok)
            if any(c == code for _, c in e.values):
                self.error('duplicate code %d in enumeration %s' % (code, e.name), tok)
            if not I32_MIN <= code <= I32_MAX:
                self.error('code %d does not fit 32 bits' % code, tok)
            e.values.append((tok.text, code))
            code += 1
        if not e.values:
            self.error('enumeration %s has no values' % e.name, start)
        self.end_of_line()
        return e

    def skip_separators(self):
        while self.peek().kind == 'nl' or (self.peek().kind == 'punct' and self.peek().text == ','):
            self.i += 1

    def parse_record(self, start):
        name = self.expect('ident')
        r = RecordDef(self.schema, name.text, start.line)
        while True:
            if self.accept('ident', 'nodefaults'):
                r.nodefaults = True
            elif self.accept('ident', 'owner_only'):
                r.owner_only = True
            else:
                break
        open_line = self.expect('punct', '{').line
        while True:
            self.skip_newlines()
            if self.accept('punct', '}'):
                break
            r.fields.append(self.parse_field(r))
            r.fields[-1].last_line = self.toks[self.i - 1].line
        self.attach_field_comments(open_line, r.fields)
        if not r.stored_fields:
            self.error('record %s has no stored field' % r.name, start)
        self.end_of_line()
        return r

    def parse_type(self):
        tok = self.peek()
        name = self.qualname()
        elem = None
        if name in ('vector', 'option'):
            self.expect('punct', '<')
            elem = self.parse_type()
            self.expect('punct', '>')
        return TypeRef(name, tok.line, elem)

    def parse_field(self, record):
        name = self.expect('ident')
        f = FieldDef(record, name.text, self.parse_type(), name.line)
        if self.accept('punct', '='):
            f.default = self.parse_value()
        while self.peek().kind not in ('nl', 'eof') and not (
                self.peek().kind == 'punct' and self.peek().text == '}'):
            flag = self.expect('ident')
            if flag.text in FIELD_FLAGS:
                f.flags.add(flag.text)
            elif flag.text in ('hook', 'tag'):
                self.expect('punct', '(')
                arg = self.expect('ident').text
                self.expect('punct', ')')
                if flag.text == 'hook':
                    f.hook = arg
                else:
                    f.tag_field_name = arg
            else:
                self.error('unknown field flag %r' % flag.text, flag)
        return f

    def parse_union(self, start):
        u = UnionDef(self.schema, self.expect('ident').text, start.line)
        if self.accept('ident', 'boxed'):
            u.boxed = True
        self.expect('ident', 'tag')
        u.tag_name = self.qualname()
        self.expect('punct', '{')
        while True:
            self.skip_newlines()
            if self.accept('punct', '}'):
                break
            member = self.expect('ident')
            u.members.append((member.text, self.qualname(), member.line))
            if not (self.peek().kind == 'punct' and self.peek().text == '}'):
                self.end_of_line()
        self.end_of_line()
        return u

    # Values: ('num', text) ('str', text) ('cpp', text) ('bool', bool) ('name', word, args)
    # ('tuple', items) ('list', items) ('record', [(name, value)]), each with its line last.
    def parse_value(self):
        tok = self.next()
        if tok.kind == 'number':
            return ('num', tok.text, tok.line)
        if tok.kind == 'string':
            return ('str', tok.text, tok.line)
        if tok.kind == 'cpp':
            return ('cpp', tok.text[1:-1].strip(), tok.line)
        if tok.kind == 'ident':
            if tok.text in ('true', 'false'):
                return ('bool', tok.text == 'true', tok.line)
            args = None
            if self.accept('punct', '('):
                args = self.parse_items(')')
            return ('name', tok.text, args, tok.line)
        if tok.kind == 'punct' and tok.text == '(':
            return ('tuple', self.parse_items(')'), tok.line)
        if tok.kind == 'punct' and tok.text == '[':
            return ('list', self.parse_items(']'), tok.line)
        if tok.kind == 'punct' and tok.text == '{':
            members = []
            while True:
                self.skip_separators()
                if self.accept('punct', '}'):
                    break
                name = self.expect('ident')
                self.expect('punct', '=')
                members.append((name.text, self.parse_value(), name.line))
            return ('record', members, tok.line)
        self.error('expected a value, found %r' % tok.text, tok)

    def parse_items(self, closing):
        items = []
        while True:
            self.skip_separators()
            if self.accept('punct', closing):
                return items
            items.append(self.parse_value())


def parse_schema(text, path='<schema>'):
    return Parser(text, path).parse()


# --------------------------------------------------------------------------------------------
# Resolution and checks over all schema files at once

class Model:
    def __init__(self, schemas):
        self.schemas = {}
        for s in schemas:
            if s.name in self.schemas:
                raise SchemaError(s.path, 'two schema files named %s' % s.name)
            self.schemas[s.name] = s
        self.by_cpp = {}
        for s in schemas:
            for d in s.enums + s.records + s.unions:
                if d.cpp_name in self.by_cpp:
                    other = self.by_cpp[d.cpp_name]
                    raise SchemaError(s.where(d.line), '%s is already declared at %s' % (
                        d.cpp_name, other.schema.where(other.line)))
                self.by_cpp[d.cpp_name] = d
        for s in schemas:
            for name, line in s.imports:
                if name not in self.schemas:
                    raise SchemaError(s.where(line), 'unknown schema %r' % name)
                if name == s.name:
                    raise SchemaError(s.where(line), 'a schema cannot import itself')
        self.check_import_cycles()
        for s in schemas:
            self.resolve_schema(s)
        # Defaults are checked once every type is known: a record literal may reach into the
        # records of a schema resolved later.
        for s in schemas:
            for r in s.records:
                for i, f in enumerate(r.fields):
                    self.check_field(r, i, f)

    def check_import_cycles(self):
        state = {}

        def visit(s, chain):
            if state.get(s.name) == 'done':
                return
            if state.get(s.name) == 'active':
                raise SchemaError(s.path, 'import cycle: %s' % ' -> '.join(chain + [s.name]))
            state[s.name] = 'active'
            for name, _ in s.imports:
                visit(self.schemas[name], chain + [s.name])
            state[s.name] = 'done'

        for s in self.schemas.values():
            visit(s, [])

    def visible(self, schema):
        """Declarations of the schema and of the schemas it imports (directly or not)."""
        seen, order = set(), []

        def walk(s):
            if s.name in seen:
                return
            seen.add(s.name)
            order.append(s)
            for name, _ in s.imports:
                walk(self.schemas[name])

        walk(schema)
        out = []
        for s in order:
            out.extend(s.enums + s.records + s.unions)
        return out

    def lookup(self, schema, name, line):
        visible = self.visible(schema)
        if '::' in name:
            found = [d for d in visible if d.cpp_name == name]
            if not found and name in self.by_cpp:
                raise SchemaError(schema.where(line), '%s is declared in schema %s, which is not '
                                  'imported' % (name, self.by_cpp[name].schema.name))
        else:
            found = [d for d in visible if d.name == name]
            if not found:
                hidden = [d for d in self.by_cpp.values() if d.name == name]
                if hidden:
                    raise SchemaError(schema.where(line), '%s is declared in schema %s, which is '
                                      'not imported' % (name, hidden[0].schema.name))
        if not found:
            raise SchemaError(schema.where(line), 'unknown type %r' % name)
        if len(found) > 1:
            raise SchemaError(schema.where(line), 'ambiguous type %r: %s' % (
                name, ', '.join(d.cpp_name for d in found)))
        return found[0]

    def resolve_type(self, schema, t):
        if t.name in ('vector', 'option'):
            t.kind = t.name
            self.resolve_type(schema, t.elem)
            e = t.elem
            if e.kind in ('vector', 'option', 'union'):
                raise SchemaError(schema.where(t.line), '%s<%s> is not supported' % (t.name, e.name))
            if t.kind == 'vector' and e.kind == 'value' and e.name == 'bool':
                raise SchemaError(schema.where(t.line), 'vector<bool> is not supported')
            if t.kind == 'option' and e.kind == 'record':
                raise SchemaError(schema.where(t.line), 'option of a record is not supported')
            if e.kind == 'enum':
                if t.kind == 'vector':
                    e.target.vector_used = True
                else:
                    e.target.option_used = True
            return
        if t.elem is not None:
            raise SchemaError(schema.where(t.line), '%s takes no element type' % t.name)
        if t.name in VALUE_TYPES:
            t.kind = 'value'
            return
        d = self.lookup(schema, t.name, t.line)
        t.kind = d.kind
        t.target = d

    def resolve_schema(self, s):
        for e in s.enums:
            if e.extern_header is None and e.namespace != s.namespace and \
                    not e.namespace.startswith('Mirn'):
                raise SchemaError(s.where(e.line), 'enumerations live in the Mirn namespaces')
        for u in s.unions:
            tag = self.lookup(s, u.tag_name, u.line)
            if tag.kind != 'enum':
                raise SchemaError(s.where(u.line), 'the tag of union %s must be an enumeration' % u.name)
            u.tag = tag
            resolved = []
            seen = set()
            for name, type_name, line in u.members:
                if tag.code_of(name) is None:
                    raise SchemaError(s.where(line), '%r is not a value of %s' % (name, tag.cpp_name))
                if name in seen:
                    raise SchemaError(s.where(line), 'duplicate member %r' % name)
                if name in RESERVED_MEMBERS:
                    raise SchemaError(s.where(line), 'member name %r is reserved' % name)
                seen.add(name)
                rec = self.lookup(s, type_name, line)
                if rec.kind != 'record':
                    raise SchemaError(s.where(line), 'union members must be records')
                resolved.append((name, type_name, rec, line))
            u.members = resolved
            if u.boxed:
                for name, _, _, line in u.members:
                    if UnionDef.storage_name(name) in seen:
                        raise SchemaError(s.where(line), 'member %r of a boxed union is held in %r, the '
                                          'name of another member' % (name, UnionDef.storage_name(name)))
        for r in s.records:
            names = set()
            for f in r.fields:
                if f.name in names:
                    raise SchemaError(s.where(f.line), 'duplicate field %r in %s' % (f.name, r.name))
                if f.name in RESERVED_MEMBERS:
                    raise SchemaError(s.where(f.line), 'field name %r is reserved' % f.name)
                names.add(f.name)
                self.resolve_type(s, f.type)

    def check_field(self, r, index, f):
        s = r.schema
        where = s.where(f.line)
        if r.nodefaults and f.default is not None:
            raise SchemaError(where, 'record %s declares no defaults; %s has one' % (r.name, f.name))
        t = f.type.elem if f.type.kind == 'option' else f.type
        if 'accept_int' in f.flags and not (t.kind == 'value' and t.name == 'r32'):
            raise SchemaError(where, 'accept_int applies to r32 and option<r32> fields only')
        if f.in_memory:
            other = (f.flags - {'memory'}) | ({'hook'} if f.hook else set())
            if other or f.type.kind == 'union':
                raise SchemaError(where, 'an in-memory field takes no other flag and is no union')
        if 'optional' in f.flags and (f.type.kind != 'union' or 'required' in f.flags or r.nodefaults):
            raise SchemaError(where, 'optional applies to union fields that are not required')
        if f.type.kind == 'union':
            if f.default is not None:
                raise SchemaError(where, 'a union field takes the defaults of its members')
            tag_enum = f.type.target.tag
            if f.tag_field_name:
                tags = [g for g in r.fields if g.name == f.tag_field_name]
                if not tags:
                    raise SchemaError(where, 'unknown tag field %r' % f.tag_field_name)
                tag = tags[0]
            else:
                tags = [g for g in r.fields[:index] if g.type.kind == 'enum' and
                        g.type.target is tag_enum]
                if not tags:
                    raise SchemaError(where, 'union field %s needs a field of %s before it' % (
                        f.name, tag_enum.cpp_name))
                tag = tags[-1]
            if tag.type.kind != 'enum' or tag.type.target is not tag_enum:
                raise SchemaError(where, 'tag field %s is not a %s' % (tag.name, tag_enum.cpp_name))
            if tag.in_memory:
                raise SchemaError(where, 'tag field %s is an in-memory field' % tag.name)
            f.tag_field = tag
        elif f.tag_field_name:
            raise SchemaError(where, 'tag() applies to union fields only')
        if f.default is not None:
            # Raises on a value that does not fit the type.
            Emitter.default_expr(f.type, f.default, s)


# --------------------------------------------------------------------------------------------
# Emitter

def cpp_comment_lines(doc, indent=''):
    """Schema comment lines as C++ line comments."""
    return ['%s//%s' % (indent, (' ' + comment_text(d)) if d else '') for d in doc]


def comment_text(text):
    # A trailing backslash would continue the C++ comment onto the next line.
    return text.rstrip('\\ ')


def designated(members):
    """A C++20 designated initialiser of (member, value) pairs, every member named in
    declaration order so that each value says what it is."""
    return '{%s}' % ', '.join('.%s = %s' % m for m in members)


def c_string(text):
    return '"%s"' % text.replace('\\', '\\\\').replace('"', '\\"')


def float_literal(text, where):
    try:
        value = float(text)
    except ValueError:
        raise SchemaError(where, '%r is not a number' % text)
    if value != value or abs(value) > 3.4028234663852886e38:
        raise SchemaError(where, '%s is outside the range of a 32-bit float' % text)
    t = text.lstrip('+')
    if not re.search(r'[.eE]', t):
        t += '.0'
    elif t.endswith('.'):
        t += '0'
    return t + 'f'


def int_literal(text, where, lo, hi, suffix=''):
    if not re.fullmatch(r'[-+]?\d+', text):
        raise SchemaError(where, '%r is not an integer' % text)
    value = int(text)
    if not lo <= value <= hi:
        raise SchemaError(where, '%s does not fit the field' % text)
    if value == I64_MIN:
        return '(-%dLL - 1)' % I64_MAX
    return '%d%s' % (value, suffix)


def parse_uuid_text(text, where):
    digits = text.replace('-', '')
    if not re.fullmatch(r'[0-9a-fA-F]{32}', digits):
        raise SchemaError(where, '%r is not a UUID' % text)
    return [int(digits[i:i + 2], 16) for i in range(0, 32, 2)]


class Emitter:
    def __init__(self, model, schema):
        self.model = model
        self.s = schema
        self.helpers = []  # (return type, name, body) of default functions for the source file
        self.header_text = None

    # ---- defaults ----
    @staticmethod
    def default_expr(t, v, schema, helper_sink=None, helper_name=None):
        """C++ expression of the default value v of type t; raises SchemaError when it does not fit."""
        where = schema.where(v[-1])
        kind = v[0]
        if kind == 'cpp':
            return v[1]
        if t.kind == 'value':
            return Emitter.value_expr(t.name, v, where)
        if t.kind == 'enum':
            if kind != 'name' or v[2] is not None:
                raise SchemaError(where, 'expected a value name of %s' % t.target.cpp_name)
            return Emitter.enum_expr(t.target, v[1], where)
        if t.kind == 'option':
            if kind == 'name' and v[1] == 'none' and v[2] is None:
                return '%s{}' % t.cpp()
            if kind == 'name' and v[1] == 'some' and v[2] is not None and len(v[2]) == 1:
                inner = Emitter.default_expr(t.elem, v[2][0], schema)
                return '%s::some(%s)' % (t.cpp(), inner)
            raise SchemaError(where, 'expected none or some(value)')
        if t.kind == 'vector':
            if kind != 'list':
                raise SchemaError(where, 'expected [elements]')
            items = [Emitter.default_expr(t.elem, item, schema) for item in v[1]]
            return '%s{%s}' % (t.cpp(), ', '.join(items))
        if t.kind == 'record':
            if kind != 'record':
                raise SchemaError(where, 'expected {field = value, ...}')
            return Emitter.record_literal(t.target, v, schema)
        raise SchemaError(where, 'a %s field takes no default' % t.kind)

    @staticmethod
    def record_literal(rec, v, schema):
        lines = []
        seen = set()
        for name, value, line in v[1]:
            fields = [f for f in rec.fields if f.name == name]
            if not fields:
                raise SchemaError(schema.where(line), '%s has no field %r' % (rec.name, name))
            if name in seen:
                raise SchemaError(schema.where(line), 'field %r given twice' % name)
            seen.add(name)
            expr = Emitter.default_expr(fields[0].type, value, schema)
            lines.append('r.%s = %s;' % (cpp_ident(name), expr))
        return '[] { ::%s r; %s return r; }()' % (rec.cpp_name, ' '.join(lines))

    @staticmethod
    def enum_expr(enum, name, where):
        code = enum.code_of(name)
        if code is None:
            raise SchemaError(where, '%r is not a value of %s' % (name, enum.cpp_name))
        if enum.extern_header:
            return 'static_cast<::%s>(%d)' % (enum.cpp_name, code)
        return '::%s::%s' % (enum.cpp_name, cpp_ident(name))

    @staticmethod
    def value_expr(word, v, where):
        kind = v[0]
        if word == 'i32':
            if kind != 'num':
                raise SchemaError(where, 'expected an integer')
            return int_literal(v[1], where, I32_MIN, I32_MAX)
        if word == 'i64':
            if kind != 'num':
                raise SchemaError(where, 'expected an integer')
            return int_literal(v[1], where, I64_MIN, I64_MAX, 'LL')
        if word == 'r32':
            if kind != 'num':
                raise SchemaError(where, 'expected a number')
            return float_literal(v[1], where)
        if word == 'bool':
            if kind != 'bool':
                raise SchemaError(where, 'expected true or false')
            return 'true' if v[1] else 'false'
        if word == 'string':
            if kind != 'str':
                raise SchemaError(where, 'expected a "string"')
            return v[1]
        if word in VECTOR_COMPONENTS:
            n = VECTOR_COMPONENTS[word]
            if word == 'Quat' and kind == 'name' and v[1] == 'identity' and v[2] is None:
                return '::Mirn::Quat{1.0f, 0.0f, 0.0f, 0.0f}'
            if kind != 'tuple' or len(v[1]) != n:
                raise SchemaError(where, 'expected (%s) for %s' % (', '.join(['x'] * n), word))
            return '%s{%s}' % (VALUE_TYPES[word][1], ', '.join(
                Emitter.value_expr('i32' if word in INT_VECTORS else 'r32', item, where)
                for item in v[1]))
        if word == 'Rotation':
            if kind == 'name' and v[1] == 'identity' and v[2] is None:
                return '::Mirn::Rotation::identity()'
            forms = {'deg': ('fromEulerDegrees', 'Vec3', 3), 'rad': ('fromEulerRadians', 'Vec3', 3),
                     'quat': ('fromQuaternion', 'Quat', 4)}
            if kind == 'name' and v[1] in forms and v[2] is not None:
                fn, typ, n = forms[v[1]]
                if len(v[2]) != n:
                    raise SchemaError(where, '%s() takes %d numbers' % (v[1], n))
                return '::Mirn::Rotation::%s(::Mirn::%s{%s})' % (fn, typ, ', '.join(
                    Emitter.value_expr('r32', item, where) for item in v[2]))
            raise SchemaError(where, 'expected identity, deg(x, y, z), rad(x, y, z) or '
                              'quat(w, x, y, z)')
        if word == 'Uuid':
            if kind == 'name' and v[1] == 'nil' and v[2] is None:
                return '::Mirn::Uuid{}'
            if kind == 'name' and v[1] == 'generate' and v[2] is None:
                return '::Mirn::Uuid::generate()'
            if kind == 'str':
                raw = bytes(v[1][1:-1], 'ascii').decode('unicode_escape')
                b = parse_uuid_text(raw, where)
                return '::Mirn::Uuid{{%s}}' % ', '.join('0x%02x' % x for x in b)
            raise SchemaError(where, 'expected nil, generate or "uuid text"')
        raise AssertionError(word)

    # ---- descriptors ----
    def field_entry(self, owner_cpp, f, is_union_member=False, storage=None):
        """One FieldInfo initializer of the table of owner_cpp. `storage`: the data member that
        holds the field when it is not named after it (the box of a boxed union member)."""
        t = f.type
        cname = storage or cpp_ident(f.name)
        ftype = 'Enum' if t.kind == 'enum' else t.field_type()
        members = count = element = enum_info = option = record = 'nullptr'
        flags = []
        aux = '0'
        if t.kind in ('record', 'union'):
            members = '::%s::kFields' % t.target.cpp_name
            count = '&::%s::kFieldCount' % t.target.cpp_name
            record = '&::%s::kInfo' % t.target.cpp_name
        if t.kind == 'enum':
            enum_info = '&%s' % self.enum_info_name(t.target)
        if t.kind == 'vector':
            element = self.type_info_ref(t)
        if t.kind == 'option':
            option = self.type_info_ref(t)
        if not is_union_member:
            if f.is_required:
                flags.append('kFieldRequired')
            if t.kind == 'union':
                flags.append('kFieldUnion')
                aux = 'offsetof(%s, %s)' % (owner_cpp, cpp_ident(f.tag_field.name))
            if 'accept_int' in f.flags:
                flags.append('kFieldAcceptInt')
        if 'whitelisted' in f.flags:
            flags.append('kFieldWhitelisted')
        if 'path' in f.flags:
            flags.append('kFieldPath')
        if storage:
            flags.append('kFieldBoxed')
        hooks = '&%s' % f.hook if getattr(f, 'hook', None) else 'nullptr'
        merge = 'true' if 'merge' in f.flags else 'false'
        skip = 'true' if 'skip_undo' in f.flags else 'false'
        return designated([
            ('name', '"%s"' % f.name), ('type', 'FieldType::%s' % ftype),
            ('size', 'sizeof(%s::%s)' % (owner_cpp, cname)), ('offset', 'offsetof(%s, %s)' % (owner_cpp, cname)),
            ('merge_changes', merge), ('skip_undo', skip), ('members', members), ('member_count', count),
            ('element', element), ('enum_info', enum_info), ('option', option), ('record', record),
            ('flags', ' | '.join(flags) or '0'), ('aux', aux), ('hooks', hooks),
            ('name_bit', '::Mirn::reflection::name_sieve_bit("%s")' % f.name)])

    def enum_info_name(self, enum):
        return '::%s::detail::kEnumInfo_%s' % (enum.schema.namespace, enum.snake)

    def type_info_ref(self, t):
        """TypeInfo of the elements of a vector, or of the value of an option."""
        e = t.elem
        if e.kind == 'record':
            return '&::%s::kVectorInfo' % e.target.cpp_name
        if e.kind == 'enum':
            return '&::%s::detail::k%sOf_%s' % (e.target.schema.namespace,
                                                 'Vector' if t.kind == 'vector' else 'Option',
                                                 e.target.snake)
        return '&::Mirn::Config::detail::k%sOf_%s' % ('Vector' if t.kind == 'vector' else 'Option',
                                                     VALUE_TYPES[e.name][2])

    # ---- header ----
    def header(self, source_rel):
        if self.header_text is None:
            self.header_text = self.make_header(source_rel)
        return self.header_text

    def make_header(self, source_rel):
        s = self.s
        out = ['// Generated by src/config/generator/settings_gen.py from %s. Do not edit.' % source_rel,
               '// The records are plain values: any thread may load, save, copy or diff one, as long as',
               '// no other thread changes it meanwhile.',
               '#pragma once', '',
               '#include <cstdint>', '#include <string>', '#include <vector>', '',
               '#include "config/settings_record.h"']
        headers = sorted(set(e.extern_header for e in s.enums if e.extern_header))
        for h in headers + s.includes:
            out.append('#include %s' % (h if h.startswith('"') else '"%s"' % h))
        for name, _ in s.imports:
            out.append('#include "generated_settings/%s.h"' % name)
        out.append('')

        # Enumerations, each in its own namespace.
        for e in s.enums:
            if e.extern_header:
                continue
            out.append('namespace %s {' % e.namespace)
            out.extend(cpp_comment_lines(e.doc))
            out.append('enum class %s : int32_t {' % e.name)
            for name, code in e.values:
                out.append('    %s = %d,' % (cpp_ident(name), code))
            out.append('};')
            out.append('}  // namespace %s' % e.namespace)
            out.append('')

        # Record bodies first: they collect the default helpers declared before them.
        bodies = []
        for d in self.ordered_types():
            bodies.extend(self.record_struct(d) if d.kind == 'record' else self.union_struct(d))
            bodies.append('')

        out.append('namespace %s {' % s.namespace)
        out.append('')
        for d in s.records + s.unions:
            out.append('struct %s;' % d.name)
        out.append('')
        out.append('namespace detail {')
        for ret, fn, _ in self.helpers:
            out.append('%s %s();' % (ret, fn))
        for e in s.enums:
            out.append('extern const ::Mirn::reflection::EnumInfo kEnumInfo_%s;' % e.snake)
            if e.vector_used:
                out.append('extern const ::Mirn::reflection::TypeInfo kVectorOf_%s;' % e.snake)
            if e.option_used:
                out.append('extern const ::Mirn::reflection::TypeInfo kOptionOf_%s;' % e.snake)
        out.append('}  // namespace detail')
        out.append('')

        out.extend(bodies)

        # Named readers, writers and comparisons.
        for e in s.enums:
            ecpp = '::' + e.cpp_name
            out.append('bool lookup_enum_%s(config_setting_t* setting, const char* name, %s* out, '
                       'bool required);' % (e.snake, ecpp))
            out.append('bool save_enum_%s(config_setting_t* setting, const char* name, const %s* value, '
                       '%s default_value, int flags);' % (e.snake, ecpp, ecpp))
        for r in s.records:
            out.extend(self.record_decls(r))
        for u in s.unions:
            tag = '::' + u.tag.cpp_name
            out.append('bool lookup_struct_%s(config_setting_t* setting, %s type, %s* out, bool required);'
                       % (u.snake, tag, u.name))
            out.append('bool save_struct_%s(config_setting_t* setting, %s type, const %s* value, %s defaults, '
                       'int flags);' % (u.snake, tag, u.name, u.name))
            out.append('void diff_struct_%s(const %s& current, const %s& reference, %s type, '
                       'std::vector<::Mirn::reflection::FieldChange>* changes);' % (
                           u.snake, u.name, u.name, tag))
        out.append('')
        out.append('}  // namespace %s' % s.namespace)
        return '\n'.join(out) + '\n'

    def ordered_types(self):
        """Records and unions of this schema, each after the types it holds by value."""
        local = {d.cpp_name: d for d in self.s.records + self.s.unions}
        order, state = [], {}

        def deps(d):
            if d.kind == 'union':
                return [m[2] for m in d.members]
            out = []
            for f in d.fields:
                if f.type.kind in ('record', 'union'):
                    out.append(f.type.target)
            return out

        def visit(d, chain):
            if state.get(d.cpp_name) == 'done':
                return
            if state.get(d.cpp_name) == 'active':
                raise SchemaError(self.s.where(d.line), 'records hold each other by value: %s' %
                                  ' -> '.join(chain + [d.name]))
            state[d.cpp_name] = 'active'
            for dep in deps(d):
                if dep.cpp_name in local:
                    visit(dep, chain + [d.name])
            state[d.cpp_name] = 'done'
            order.append(d)

        for d in self.s.records + self.s.unions:
            visit(d, [])
        return order

    def member_decl(self, r, f):
        t = f.type
        line = '    %s %s' % (t.cpp(), cpp_ident(f.name))
        if f.default is not None:
            expr = self.default_expr(t, f.default, self.s)
            if t.kind == 'record' or (t.kind == 'vector' and t.elem.kind == 'record' and
                                      f.default[0] != 'cpp'):
                # Record literals are built in the source file: the header stays light.
                fn = 'default_%s_%s' % (r.snake, f.name)
                self.helpers.append((t.cpp(), fn, expr))
                expr = 'detail::%s()' % fn
            line += ' = %s' % expr
        elif t.kind == 'value' and t.name in ('i32', 'i64', 'r32', 'bool'):
            line += ' = %s' % {'i32': '0', 'i64': '0', 'r32': '0.0f', 'bool': 'false'}[t.name]
        elif t.kind == 'enum':
            # Without a declared default an enumeration starts at its first value.
            line += ' = %s' % self.enum_expr(t.target, t.target.values[0][0], self.s.where(f.line))
        line += ';'
        if f.note:
            line += '  // %s' % comment_text(f.note)
        return cpp_comment_lines(f.doc, '    ') + [line]

    def record_struct(self, r):
        out = ['// %s%s' % (r.cpp_name, ' (no defaults: every field is required)' if r.nodefaults else '')]
        out.extend(cpp_comment_lines(r.doc))
        out.append('struct %s {' % r.name)
        for f in r.fields:
            out.extend(self.member_decl(r, f))
        out.append('')
        out.append('    struct New {')
        out.append('        static ::Mirn::Option<%s> load(const char* path);' % r.name)
        out.append('        static ::Mirn::Option<%s> loadFromMemory(const char* text);' % r.name)
        out.append('    };')
        out.append('    bool save(const char* path, bool all) const;')
        out.append('    bool saveToMemory(std::string* out, bool all) const;')
        out.append('    void diff(const %s& reference, std::vector<::Mirn::reflection::FieldChange>* changes) const;'
                   % r.name)
        out.append('    static void diff(const %s& current, const %s& reference, '
                   'std::vector<::Mirn::reflection::FieldChange>* changes);' % (r.name, r.name))
        out.append('    bool operator==(const %s&) const = default;' % r.name)
        out.append('')
        out.append('    static const ::Mirn::reflection::FieldInfo kFields[];')
        out.append('    static const int32_t kFieldCount;')
        out.append('    static const ::Mirn::reflection::RecordInfo kInfo;')
        out.append('    static const ::Mirn::reflection::TypeInfo kVectorInfo;  // elements of std::vector<%s>'
                   % r.name)
        out.append('};')
        return out

    def union_struct(self, u):
        out = ['// %s: one member per value of %s; only the member the tag selects is read, written '
               'and compared.' % (u.cpp_name, u.tag.cpp_name)]
        out.extend(cpp_comment_lines(u.doc))
        out.append('struct %s {' % u.name)
        if u.boxed:
            out.append('    // Each member is made when first written; reading one that was not gives its defaults.')
            for name, _, rec, _ in u.members:
                out.append('    const ::%s& %s() const { return %s.get(); }' % (
                    rec.cpp_name, cpp_ident(name), UnionDef.storage_name(name)))
                out.append('    ::%s& %s() { return %s.get(); }' % (
                    rec.cpp_name, cpp_ident(name), UnionDef.storage_name(name)))
            out.append('')
            for name, _, rec, _ in u.members:
                out.append('    ::Mirn::Boxed<::%s> %s;' % (rec.cpp_name, UnionDef.storage_name(name)))
        else:
            for name, _, rec, _ in u.members:
                out.append('    ::%s %s;' % (rec.cpp_name, cpp_ident(name)))
        out.append('    bool operator==(const %s&) const = default;' % u.name)
        out.append('')
        out.append('    static const ::Mirn::reflection::FieldInfo kFields[];')
        out.append('    static const int32_t kFieldCount;')
        out.append('    static const ::Mirn::reflection::RecordInfo kInfo;')
        out.append('    static const int32_t kUnionCodes[];')
        out.append('};')
        return out

    def record_decls(self, r):
        n = r.name
        return [
            'bool lookup_struct_%s(config_setting_t* setting, const char* name, %s* out, bool required);'
            % (r.snake, n),
            'bool save_struct_%s(config_setting_t* setting, const char* name, const %s* value, %s defaults, '
            'int flags);' % (r.snake, n, n),
            'void diff_struct_%s(const %s& current, const %s& reference, '
            'std::vector<::Mirn::reflection::FieldChange>* changes);' % (r.snake, n, n),
            'bool lookup_vector_struct_%s(config_setting_t* setting, const char* name, std::vector<%s>* out, '
            'bool required);' % (r.snake, n),
            'bool save_vector_struct_%s(config_setting_t* setting, const char* name, const std::vector<%s>* '
            'value, int flags);' % (r.snake, n),
        ]

    # ---- source ----
    def source(self, source_rel):
        s = self.s
        self.header(source_rel)  # collects the default helpers defined here
        out = ['// Generated by src/config/generator/settings_gen.py from %s. Do not edit.' % source_rel,
               '#include "generated_settings/%s.h"' % s.name, '',
               '#include <cstddef>', '',
               '#include "config/settings_engine.h"']
        for h in s.cpp_includes:
            out.append('#include %s' % (h if h.startswith('"') else '"%s"' % h))
        out.append('')
        out.append('// Records hold strings and vectors; their members are still laid out in order.')
        out.append('#pragma GCC diagnostic ignored "-Winvalid-offsetof"')
        out.append('')
        out.append('namespace %s {' % s.namespace)
        out.append('')
        out.append('using ::Mirn::reflection::FieldInfo;')
        out.append('using ::Mirn::reflection::FieldType;')
        out.append('using ::Mirn::reflection::RecordInfo;')
        out.append('using ::Mirn::reflection::TypeInfo;')
        out.append('using ::Mirn::reflection::kFieldRequired;')
        out.append('using ::Mirn::reflection::kFieldUnion;')
        out.append('using ::Mirn::reflection::kFieldAcceptInt;')
        out.append('using ::Mirn::reflection::kFieldWhitelisted;')
        out.append('using ::Mirn::reflection::kFieldBoxed;')
        out.append('using ::Mirn::reflection::kFieldPath;')
        out.append('')
        out.append('namespace engine = ::Mirn::Config::detail;  // the shared reader, writer and diff')
        out.append('')
        out.append('namespace {')
        out.append('constexpr const char* %s = "generated_settings/%s";' % (self.source_symbol(), s.name))
        out.append('}  // namespace')
        out.append('')

        for e in s.enums:
            out.extend(self.enum_tables(e))
            out.append('')

        if self.helpers:
            out.append('namespace detail {')
            for ret, fn, expr in self.helpers:
                out.append('%s %s() { return %s; }' % (ret, fn, expr))
            out.append('}  // namespace detail')
            out.append('')

        for r in s.records:
            out.extend(self.record_tables(r))
            out.append('')
        for u in s.unions:
            out.extend(self.union_tables(u))
            out.append('')
        out.append('}  // namespace %s' % s.namespace)
        return '\n'.join(out) + '\n'

    def enum_tables(self, e):
        ecpp = '::' + e.cpp_name
        names = [n for n, _ in e.values]
        possible = ', '.join(names + ([e.last_name] if e.last_name else []))
        out = ['// %s' % e.cpp_name]
        if e.extern_header:
            out.append('static_assert(sizeof(%s) == 4, "settings enumerations are stored in 32 bits");' % ecpp)
            for name, code in e.values:
                out.append('static_assert(static_cast<int32_t>(%s::%s) == %d);' % (ecpp, cpp_ident(name), code))
        out.append('namespace {')
        out.append('constexpr const char* const kNames_%s[] = {%s};' % (
            e.snake, ', '.join('"%s"' % n for n in names)))
        out.append('constexpr int32_t kCodes_%s[] = {%s};' % (e.snake, ', '.join(str(c) for _, c in e.values)))
        out.append('}  // namespace')
        out.append('constinit const ::Mirn::reflection::EnumInfo detail::kEnumInfo_%s = %s;' % (e.snake, designated([
            ('size', '4'), ('full_name', '"%s"' % e.cpp_name), ('names', 'kNames_%s' % e.snake),
            ('codes', 'kCodes_%s' % e.snake), ('count', str(len(e.values))),
            ('last_name', '"%s"' % e.last_name if e.last_name else 'nullptr'),
            ('possible_values', '"%s"' % possible)])))
        for kind, used in (('Vector', e.vector_used), ('Option', e.option_used)):
            if used:
                holder = 'std::vector<%s>' % ecpp if kind == 'Vector' else '::Mirn::Option<%s>' % ecpp
                text_name = ('std::vector<%s>' if kind == 'Vector' else 'Mirn::Option<%s>') % e.cpp_name
                out.append('constinit const TypeInfo detail::k%sOf_%s = %s;' % (kind, e.snake, designated([
                    ('type', 'FieldType::Enum'), ('size', 'sizeof(%s)' % ecpp),
                    ('data', '&engine::%s_data<%s>' % (kind.lower(), holder)),
                    ('count', '&engine::%s_count<%s>' % (kind.lower(), holder)),
                    ('members', 'nullptr'), ('member_count', 'nullptr'), ('element', 'nullptr'),
                    ('enum_info', '&detail::kEnumInfo_%s' % e.snake), ('option', 'nullptr'), ('record', 'nullptr'),
                    ('ops', '&engine::k%sOps<%s>' % (kind, holder)), ('type_name', '"%s"' % text_name)])))
        out.append('bool lookup_enum_%s(config_setting_t* setting, const char* name, %s* out, bool required) {'
                   % (e.snake, ecpp))
        out.append('    return engine::lookup_enum_as(setting, name, out, required, detail::kEnumInfo_%s);' % e.snake)
        out.append('}')
        out.append('bool save_enum_%s(config_setting_t* setting, const char* name, const %s* value, %s default_value, '
                   'int flags) {' % (e.snake, ecpp, ecpp))
        out.append('    return engine::save_enum_as(setting, name, *value, default_value, flags, '
                   'detail::kEnumInfo_%s);' % e.snake)
        out.append('}')
        return out

    def record_tables(self, r):
        n = r.name
        cpp = '::' + r.cpp_name
        out = ['// %s' % r.cpp_name,
               'constinit const FieldInfo %s::kFields[] = {' % n]
        for f in r.stored_fields:
            out.append('    %s,' % self.field_entry(cpp, f))
        out.append('};')
        out.append('constinit const int32_t %s::kFieldCount = %d;' % (n, len(r.stored_fields)))
        out.append('constinit const RecordInfo %s::kInfo = %s;' % (n, self.record_info(
            r.cpp_name, r.snake, n, 'true' if r.strict else 'false', 'nullptr', 'nullptr',
            owner_only='true' if r.owner_only else 'false')))
        out.append('constinit const TypeInfo %s::kVectorInfo = %s;' % (n, designated([
            ('type', 'FieldType::Struct'), ('size', 'sizeof(%s)' % n),
            ('data', '&engine::vector_data<std::vector<%s>>' % n),
            ('count', '&engine::vector_count<std::vector<%s>>' % n),
            ('members', '%s::kFields' % n), ('member_count', '&%s::kFieldCount' % n), ('element', 'nullptr'),
            ('enum_info', 'nullptr'), ('option', 'nullptr'), ('record', '&%s::kInfo' % n),
            ('ops', '&engine::kVectorOps<std::vector<%s>>' % n), ('type_name', '"std::vector<%s>"' % r.cpp_name)])))
        out.extend([
            'bool lookup_struct_%s(config_setting_t* setting, const char* name, %s* out, bool required) {'
            % (r.snake, n),
            '    return engine::lookup_record(setting, name, out, required, %s::kInfo);' % n,
            '}',
            'bool save_struct_%s(config_setting_t* setting, const char* name, const %s* value, %s defaults, '
            'int flags) {' % (r.snake, n, n),
            '    return engine::save_record(setting, name, value, &defaults, flags, %s::kInfo);' % n,
            '}',
            'void diff_struct_%s(const %s& current, const %s& reference, '
            'std::vector<::Mirn::reflection::FieldChange>* changes) {' % (r.snake, n, n),
            '    engine::diff_record(&current, &reference, %s::kInfo, changes);' % n,
            '}',
            'bool lookup_vector_struct_%s(config_setting_t* setting, const char* name, std::vector<%s>* out, '
            'bool required) {' % (r.snake, n),
            '    return engine::lookup_vector(setting, name, out, required, %s::kVectorInfo);' % n,
            '}',
            'bool save_vector_struct_%s(config_setting_t* setting, const char* name, const std::vector<%s>* value, '
            'int flags) {' % (r.snake, n),
            '    return engine::save_vector(setting, name, value, flags, %s::kVectorInfo);' % n,
            '}',
            '::Mirn::Option<%s> %s::New::load(const char* path) { return engine::load_record_file<%s>(path); }'
            % (n, n, n),
            '::Mirn::Option<%s> %s::New::loadFromMemory(const char* text) {' % (n, n),
            '    return engine::load_record_text<%s>(text);' % n,
            '}',
            'bool %s::save(const char* path, bool all) const { return engine::save_record_file(path, this, all, kInfo); }'
            % n,
            'bool %s::saveToMemory(std::string* out, bool all) const {' % n,
            '    return engine::save_record_text(out, this, all, kInfo);',
            '}',
            'void %s::diff(const %s& reference, std::vector<::Mirn::reflection::FieldChange>* changes) const {'
            % (n, n),
            '    engine::diff_record(this, &reference, kInfo, changes);',
            '}',
            'void %s::diff(const %s& current, const %s& reference, std::vector<::Mirn::reflection::FieldChange>* '
            'changes) {' % (n, n, n),
            '    engine::diff_record(&current, &reference, kInfo, changes);',
            '}',
        ])
        return out

    def source_symbol(self):
        """The generated source's name constant, named after its schema: the generated sources of a
        library compile in one batch."""
        return 'kSource_' + re.sub(r'\W', '_', self.s.name)

    def record_info(self, cpp_name, snake, n, strict, union_tag, union_codes, boxes='nullptr', owner_only='false'):
        """The RecordInfo initialiser of a record or union n."""
        return designated([
            ('full_name', '"%s"' % cpp_name), ('source', self.source_symbol()), ('lookup_fn', '"lookup_struct_%s"' % snake),
            ('save_fn', '"save_struct_%s"' % snake), ('fields', '%s::kFields' % n),
            ('field_count', '&%s::kFieldCount' % n), ('size', 'sizeof(%s)' % n), ('strict', strict),
            ('union_tag', union_tag), ('union_codes', union_codes), ('create', '&engine::record_create<%s>' % n),
            ('destroy', '&engine::record_destroy<%s>' % n), ('boxes', boxes), ('owner_only', owner_only)])

    def union_tables(self, u):
        n = u.name
        cpp = '::' + u.cpp_name
        out = ['// %s' % u.cpp_name, 'constinit const FieldInfo %s::kFields[] = {' % n]
        for name, _, rec, line in u.members:
            f = FieldDef(None, name, TypeRef(rec.name, line), line)
            f.type.kind, f.type.target = 'record', rec
            storage = UnionDef.storage_name(name) if u.boxed else None
            out.append('    %s,' % self.field_entry(cpp, f, is_union_member=True, storage=storage))
        out.append('};')
        out.append('constinit const int32_t %s::kFieldCount = %d;' % (n, len(u.members)))
        out.append('constinit const int32_t %s::kUnionCodes[] = {%s};' % (
            n, ', '.join(str(u.tag.code_of(name)) for name, _, _, _ in u.members)))
        boxes = 'nullptr'
        if u.boxed:
            boxes = 'kBoxes_%s' % u.snake
            out.append('namespace {')
            out.append('// How the shared reader, writer and diff reach the boxed members, in table order.')
            out.append('constexpr ::Mirn::reflection::BoxOps %s[] = {' % boxes)
            for name, _, _, _ in u.members:
                box = 'decltype(%s::%s)' % (n, UnionDef.storage_name(name))
                out.append('    {&engine::boxed_read<%s>, &engine::boxed_write<%s>, &engine::boxed_made<%s>},' % (box, box, box))
            out.append('};')
            out.append('}  // namespace')
        out.append('constinit const RecordInfo %s::kInfo = %s;' % (n, self.record_info(
            u.cpp_name, u.snake, n, 'false', '&' + self.enum_info_name(u.tag), '%s::kUnionCodes' % n, boxes)))
        tag = '::' + u.tag.cpp_name
        out.extend([
            'bool lookup_struct_%s(config_setting_t* setting, %s type, %s* out, bool required) {' % (u.snake, tag, n),
            '    return engine::lookup_union(setting, static_cast<int32_t>(type), out, required, %s::kInfo);' % n,
            '}',
            'bool save_struct_%s(config_setting_t* setting, %s type, const %s* value, %s defaults, int flags) {'
            % (u.snake, tag, n, n),
            '    return engine::save_union(setting, static_cast<int32_t>(type), value, &defaults, flags, %s::kInfo);'
            % n,
            '}',
            'void diff_struct_%s(const %s& current, const %s& reference, %s type, '
            'std::vector<::Mirn::reflection::FieldChange>* changes) {' % (u.snake, n, n, tag),
            '    engine::diff_union(&current, &reference, static_cast<int32_t>(type), %s::kInfo, changes);' % n,
            '}',
        ])
        return out


# --------------------------------------------------------------------------------------------
# Driver

def load_schemas(paths, import_paths=()):
    """Parses the given schema files and, from import_paths, the schemas they import."""
    schemas = []
    for path in paths:
        with open(path, encoding='utf-8') as f:
            schemas.append(parse_schema(f.read(), path))
    given = {s.name for s in schemas}
    pending = [s for s in schemas]
    extra = []
    while pending:
        s = pending.pop()
        for name, line in s.imports:
            if name in given:
                continue
            for folder in import_paths:
                candidate = os.path.join(folder, name + '.schema')
                if os.path.exists(candidate):
                    with open(candidate, encoding='utf-8') as f:
                        imported = parse_schema(f.read(), candidate)
                    given.add(name)
                    extra.append(imported)
                    pending.append(imported)
                    break
    return schemas, extra


def generate(schemas, extra=(), source_root=None):
    """Returns {file name: text} for the given schemas (extra ones only resolve imports)."""
    model = Model(list(schemas) + list(extra))
    files = {}
    for s in schemas:
        rel = os.path.relpath(s.path, source_root) if source_root else os.path.basename(s.path)
        rel = rel.replace(os.sep, '/')
        em = Emitter(model, s)
        files[s.name + '.h'] = em.header(rel)
        files[s.name + '.cpp'] = em.source(rel)
    return files


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return False
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)
    return True


def main(argv=None):
    ap = argparse.ArgumentParser(description='Generates the C++ settings records from schema files.')
    ap.add_argument('--out', required=True, help='folder of the generated .h/.cpp files')
    ap.add_argument('--import-path', action='append', default=[],
                    help='folder searched for imported schemas that are not generated here')
    ap.add_argument('--source-root', help='paths in the generated comments are relative to it')
    ap.add_argument('schemas', nargs='+')
    args = ap.parse_args(argv)
    try:
        schemas, extra = load_schemas(args.schemas, args.import_path)
        files = generate(schemas, extra, args.source_root)
    except (SchemaError, OSError) as e:
        print('settings_gen: error: %s' % e, file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    for name, text in sorted(files.items()):
        write_if_changed(os.path.join(args.out, name), text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
