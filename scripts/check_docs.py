#!/usr/bin/env python3
"""Checks that README.md and the pages of docs/ point only at things that exist.

- Every relative link `[text](target)` names a file or folder of the tree, taken from the page's
  own folder; a `#anchor` on a Markdown page (or alone, for the page itself) names one of that
  page's headings, spelled as GitHub spells heading anchors.
- Every repository path written in backticks exists: a word of an inline code span whose first
  part is a top-level entry of the tree (`src/...`, `scripts/run.sh`, `README.md`). A path may
  name a file by its stem (`src/mirn_rs/file_watcher` for file_watcher.h and .cpp) and may hold
  `*`. Words with placeholders (`<name>`) and paths in build folders (`build/...`), the per-user
  folders or the system are not repository paths and are not looked at; nor is fenced code.

    scripts/check_docs.py               # check, exit 1 on a fault
    scripts/check_docs.py --root DIR    # check another tree (DIR/README.md, DIR/docs/)
"""

import argparse
import glob
import os
import re
import sys

FENCE = re.compile(r'^\s*(```|~~~)')
CODE_SPAN = re.compile(r'(`+)(.+?)\1')
LINK = re.compile(r'!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
HEADING = re.compile(r'^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$')


def pages(root):
    found = [os.path.join(root, 'README.md')] if os.path.isfile(os.path.join(root, 'README.md')) else []
    for folder, _, files in os.walk(os.path.join(root, 'docs')):
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith('.md')]
    return found


def prose_lines(path):
    """(line number, text) of the lines outside fenced code."""
    fenced = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                fenced = not fenced
                continue
            if not fenced:
                yield number, line


def slug(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, blanks as hyphens."""
    text = re.sub(r'\[([^\]]*)\]\([^)]*\)', r'\1', heading).replace('`', '').strip().lower()
    return re.sub(r'[^\w\- ]', '', text).replace(' ', '-')


def anchors(path, cache):
    if path not in cache:
        seen, names = {}, set()
        for _, line in prose_lines(path):
            match = HEADING.match(line)
            if match:
                base = slug(match.group(1))
                count = seen.get(base, 0)
                seen[base] = count + 1
                names.add(base if count == 0 else f'{base}-{count}')
        cache[path] = names
    return cache[path]


def link_fault(page, target, root, cache):
    if re.match(r'^[a-zA-Z][a-zA-Z0-9+.-]*:', target):  # http:, https:, mailto:
        return None
    file_part, _, anchor = target.partition('#')
    path = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
    if not os.path.exists(path):
        return f'link to {target}: no {os.path.relpath(path, root)}'
    if anchor and path.endswith('.md') and anchor not in anchors(path, cache):
        return f'link to {target}: no heading "#{anchor}" in {os.path.relpath(path, root)}'
    return None


def repository_words(span, top):
    for word in span.split():
        word = word.rstrip(',;:)').removeprefix('./')
        if not word or any(c in word for c in '<>{}$'):
            continue
        first = word.split('/', 1)[0]
        if first in top and ('/' in word or word == first):
            yield word


def path_exists(root, word):
    path = os.path.join(root, word)
    return bool(glob.glob(path) if '*' in word else os.path.exists(path) or glob.glob(glob.escape(path) + '.*'))


def check(root):
    root = os.path.abspath(root)
    top = {e for e in os.listdir(root) if e != '.git' and not e.startswith('build')}
    faults, cache, links, paths = [], {}, 0, 0
    checked = pages(root)
    for page in checked:
        where = os.path.relpath(page, root)
        for number, line in prose_lines(page):
            for span in CODE_SPAN.finditer(line):
                for word in repository_words(span.group(2), top):
                    paths += 1
                    if not path_exists(root, word):
                        faults.append(f'{where}:{number}: `{word}` does not exist')
            for match in LINK.finditer(CODE_SPAN.sub('', line)):
                links += 1
                fault = link_fault(page, match.group(1), root, cache)
                if fault:
                    faults.append(f'{where}:{number}: {fault}')
    for fault in faults:
        print(fault)
    print(f'check_docs: {len(checked)} pages, {links} links, {paths} repository paths, {len(faults)} faults')
    return len(faults)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    args = parser.parse_args()
    sys.exit(1 if check(args.root) else 0)


if __name__ == '__main__':
    main()
