#!/usr/bin/env python3
"""Writes the rows of every hook table the engine declares.

A hook table is a struct with one program-wide instance (`extern Type Name;` in
a header) holding at least one function pointer, written `R (*name)(...)` or
with a `using X = R (*)(...)` alias. Each function pointer is a HOOK_FIELD row;
other data members are HOOK_DATA rows; a lone `extern` function pointer is a
HOOK_GLOBAL row. HOOK_LAYOUT lets the compiler check
that the rows are every member of the struct: a member this script cannot read
stops the build, so that no field of a table goes unwalked.
usage: hook_rows.py ROWS_OUTPUT HEADERS_OUTPUT ROOT...
"""
import os
import re
import sys

FN_MEMBER = re.compile(r'^(?:[\w:<>,\s\*&]+?)\(\s*\*\s*(\w+)\s*\)\s*\(.*\)\s*(?:noexcept\s*)?(?:=\s*(?:nullptr|&?[\w:]+))?$')
DATA_MEMBER = re.compile(r'^(?:[\w:<>,]+(?:\s*[\*&])*\s+)+?(\w+)\s*(?:=\s*[^()]*|\{[^()]*\})?$')
SKIPPED = re.compile(r'^(?:static\b|using\b|typedef\b|friend\b|public:|private:|protected:|enum\b|struct\b|template\b)')
ALIAS = re.compile(r'\busing\s+(\w+)\s*=\s*[^;]*\(\s*\*\s*\)\s*\(')
EXTERN = re.compile(r'^extern\s+(\w+)\s+(\w+)\s*;', re.M)
STRUCT = re.compile(r'\bstruct\s+(\w+)\s*(?:final\s*)?\{')
FN_POINTER = re.compile(r'\(\s*\*\s*\w+\s*\)\s*\(')


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def struct_bodies(text):
    for match in STRUCT.finditer(text):
        depth, i = 1, match.end()
        while depth and i < len(text):
            depth += {'{': 1, '}': -1}.get(text[i], 0)
            i += 1
        yield match.group(1), text[match.end():i - 1]


def statements(body):
    # Members end at ';' outside parentheses (a default argument may hold one).
    out, depth, start = [], 0, 0
    for i, c in enumerate(body):
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
        elif c == ';' and depth == 0:
            out.append(' '.join(body[start:i].split()))
            start = i + 1
    return [s for s in out if s]


def main():
    rows_output, headers_output, roots = sys.argv[1], sys.argv[2], sys.argv[3:]
    headers = {}
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                if name.endswith('.h'):
                    path = os.path.join(folder, name)
                    with open(path, encoding='utf-8') as f:
                        headers[path] = strip_comments(f.read())
    aliases = set()
    structs = {}
    for path, text in headers.items():
        aliases.update(ALIAS.findall(text))
        for name, body in struct_bodies(text):
            structs.setdefault(name, (path, body))
    alias_member = re.compile(r'^(?:' + '|'.join(sorted(aliases)) + r')\s+(\w+)\s*(?:=\s*(?:nullptr|&?[\w:]+))?$') if aliases else None

    tables = []
    errors = []
    for path, text in sorted(headers.items()):
        for type_name, instance in EXTERN.findall(text):
            if type_name not in structs:
                continue
            struct_path, body = structs[type_name]
            members = statements(body)
            if not any(FN_POINTER.search(m) for m in members) and not (
                    alias_member and any(alias_member.match(m) for m in members)):
                continue
            rows = []
            for member in members:
                member = re.sub(r'^(?:public|private|protected):\s*', '', member)
                found = FN_MEMBER.match(member) or (alias_member and alias_member.match(member))
                if found:
                    rows.append(('HOOK_FIELD', found.group(1)))
                    continue
                if SKIPPED.match(member) or ('(' in member and not FN_POINTER.search(member)):
                    continue  # methods, aliases and static members take no room in the struct
                data = DATA_MEMBER.match(member)
                if not data:
                    errors.append(f'{struct_path}: {type_name}: cannot read the member "{member}"')
                    continue
                rows.append(('HOOK_DATA', data.group(1)))
            tables.append((instance, type_name, struct_path, rows))
    # Single hooks: a program-wide function pointer of its own.
    globals_ = []
    for path, text in sorted(headers.items()):
        for match in re.finditer(r'^extern\s+(\w+)\s+(\w+)\s*;', text, re.M):
            if match.group(1) in aliases:
                globals_.append((match.group(2), path))
        for match in re.finditer(r'^extern\s+[\w:<>,\s\*&]+?\(\s*\*\s*(\w+)\s*\)\s*\(', text, re.M):
            globals_.append((match.group(1), path))
    if errors:
        sys.exit('hook_rows.py: ' + '\n'.join(errors))

    banner = '// Made by tests/app/hook_rows.py from the engine\'s headers; do not edit.'
    lines = [banner]
    includes = {banner}
    for instance, type_name, path, rows in sorted(tables):
        includes.add(f'#include "{os.path.basename(path)}"')
        lines.append(f'HOOK_TABLE({instance}, {type_name})')
        lines += [f'{kind}({instance}, {name})' for kind, name in rows]
        members = ', '.join(f'decltype({instance}.{name})' for _, name in rows)
        lines.append(f'HOOK_LAYOUT({type_name}, {members})')
    for name, path in sorted(globals_):
        includes.add(f'#include "{os.path.basename(path)}"')
        lines.append(f'HOOK_GLOBAL({name})')
    write_if_changed(rows_output, '\n'.join(lines) + '\n')
    write_if_changed(headers_output, '\n'.join(sorted(includes, key=lambda l: (l != banner, l))) + '\n')


def write_if_changed(path, text):
    old = None
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            old = f.read()
    if old != text:
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


if __name__ == '__main__':
    main()
