#!/usr/bin/env python3
"""Writes the plugin's manual page (roff) from its help and the README.

    manpage.py --help-text FILE --readme README.md --version V --date YYYY-MM-DD
               --folder DIR --log-dir DIR --state-dir DIR --data-dir DIR > vmware_agent_plugin.8

The page is NAME and SYNOPSIS from the help's NAME and USAGE, COMMANDS and
OPTIONS from the help's lists, then the README's part for users (everything
before its "For developers" heading) section by section, and FILES from the
package's layout. The README is read as the small part of Markdown it uses:
headings, paragraphs, lists, fenced or indented code, tables and inline
code, emphasis and links. Tables become tagged paragraphs (first cell as the
tag), which read well at any width.
"""
import argparse
import re
import sys

DEVELOPERS = re.compile(r"^##\s+for developers", re.IGNORECASE)


def escape(text):
    text = text.replace("\\", "\\e")
    return text


def inline(text):
    """Markdown inline marks to roff font changes."""
    out = []
    pos = 0
    for m in re.finditer(r"`([^`]+)`", text):
        out.append(prose(text[pos:m.start()]))
        out.append("\\fB" + escape(m.group(1)).replace("-", "\\-") + "\\fR")
        pos = m.end()
    out.append(prose(text[pos:]))
    return "".join(out)


def prose(text):
    text = escape(text)
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1 (\2)", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", text)
    text = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"\\fI\1\\fR", text)
    text = re.sub(r"(?<![\w_])_([^_\s][^_]*)_(?![\w_])", r"\\fI\1\\fR", text)
    return text


def line(text):
    """A text line that roff must not take for a request."""
    if text.startswith((".", "'")):
        return "\\&" + text
    return text


def code_block(lines):
    out = [".PP", ".RS 4", ".nf"]
    for l in lines:
        out.append(line(escape(l).replace("-", "\\-")))
    out += [".fi", ".RE"]
    return out


def cells(row):
    row = row.strip()
    if row.startswith("|"):
        row = row[1:]
    if row.endswith("|"):
        row = row[:-1]
    return [c.strip() for c in re.split(r"(?<!\\)\|", row)]


def table(rows):
    head = cells(rows[0])
    body = [cells(r) for r in rows[2:]]
    out = []
    for r in body:
        out += [".TP", line(inline(r[0]))]
        rest = []
        for name, value in zip(head[1:], r[1:]):
            if value:
                rest.append((inline(name) + ": " if name and len(head) > 2 else "") + inline(value))
        out.append(line(" ".join(x if x.endswith(".") else x + "." for x in rest)) if len(rest) > 1
                   else line(rest[0] if rest else ""))
    return out


def markdown(lines):
    """The README's lines to roff lines."""
    out = []
    i = 0
    para = []

    def flush():
        if para:
            out.append(".PP")
            out.extend(line(inline(p)) for p in para)
            para.clear()

    while i < len(lines):
        l = lines[i]
        if l.startswith("```"):
            flush()
            j = i + 1
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            out += code_block(lines[i + 1:j])
            i = j + 1
            continue
        if l.startswith("    ") and not para:
            j = i
            block = []
            while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
                block.append(lines[j][4:])
                j += 1
            while block and not block[-1].strip():
                block.pop()
            out += code_block(block)
            i = j
            continue
        m = re.match(r"^(#{2,4})\s+(.*)$", l)
        if m:
            flush()
            title = m.group(2).strip()
            if len(m.group(1)) == 2:
                out.append(".SH " + escape(title.upper()))
            else:
                out.append(".SS " + escape(title))
            i += 1
            continue
        if l.startswith("|") and i + 1 < len(lines) and re.match(r"^\|[\s:|-]+\|$", lines[i + 1].strip()):
            flush()
            j = i
            while j < len(lines) and lines[j].startswith("|"):
                j += 1
            out += table(lines[i:j])
            i = j
            continue
        m = re.match(r"^(\s*)([-*]|\d+\.)\s+(.*)$", l)
        if m:
            flush()
            mark = "\\(bu" if m.group(2) in "-*" else m.group(2)
            item = [m.group(3)]
            j = i + 1
            while j < len(lines) and lines[j].strip() and re.match(r"^\s{2,}\S", lines[j]) \
                    and not re.match(r"^\s*([-*]|\d+\.)\s+", lines[j]):
                item.append(lines[j].strip())
                j += 1
            out += [".IP " + mark + " 3"] + [line(inline(x)) for x in item]
            i = j
            continue
        if not l.strip():
            flush()
            i += 1
            continue
        para.append(l.strip())
        i += 1
    flush()
    return out


def help_sections(text):
    """The help's sections by title: NAME, USAGE, COMMANDS, GLOBAL OPTIONS."""
    sections = {}
    current = None
    for l in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]*:$", l):
            current = l[:-1]
            sections[current] = []
        elif current:
            sections[current].append(l)
    return sections


def help_list(lines):
    """`   name, alias  text` lines to tagged paragraphs; a category line
    (ending in a colon) is left out, its commands stay."""
    out = []
    for l in lines:
        if not l.strip() or l.strip().endswith(":"):
            continue
        m = re.match(r"^\s*(\S.*?)\s{2,}(.*)$", l)
        if not m:
            continue
        out += [".TP", "\\fB" + escape(m.group(1)).replace("-", "\\-") + "\\fR", line(inline(m.group(2)))]
    return out


def main():
    p = argparse.ArgumentParser()
    for name in ("help-text", "readme", "version", "date", "folder", "log-dir", "state-dir", "data-dir"):
        p.add_argument("--" + name, required=True)
    a = p.parse_args()
    help_text = open(a.help_text, encoding="utf-8").read()
    readme = open(a.readme, encoding="utf-8").read().splitlines()

    sections = help_sections(help_text)
    name_line = " ".join(x.strip() for x in sections.get("NAME", []) if x.strip())
    program, _, summary = name_line.partition(" - ")

    # The user part: from the first line after the title to the
    # developers' heading.
    user = []
    for l in readme[1:]:
        if DEVELOPERS.match(l):
            break
        user.append(l)
    # The lines before the first heading describe the program.
    first = next((k for k, l in enumerate(user) if l.startswith("## ")), len(user))

    out = [
        '.\\" Generated from the plugin\'s help and README.md; do not edit.',
        '.TH %s 8 "%s" "%s %s" "System Administration"' % (
            program.upper().replace("-", "\\-"), a.date, program.replace("_", "-"), a.version),
        ".SH NAME",
        "%s \\- %s" % (escape(program), escape(summary)),
        ".SH SYNOPSIS",
    ]
    synopsis = [
        program + " [CONFIG [LOG [CORE_TO_PLUGIN [PLUGIN_TO_CORE [LOGGER]]]]]",
    ]
    for l in sections.get("COMMANDS", []):
        m = re.search(r":\s*(check .*)$", l)
        if m:
            synopsis.append(program + " " + m.group(1))
    synopsis.append(program + " Version")
    out += [".nh", ".ad l"]
    for k, s in enumerate(synopsis):
        if k:
            out.append(".br")
        out.append("\\fB" + escape(s).replace("-", "\\-") + "\\fR")
    out += [".ad b", ".hy"]
    out.append(".SH DESCRIPTION")
    out += markdown(user[:first])
    out.append(".SH COMMANDS")
    out += help_list(sections.get("COMMANDS", []))
    out.append(".SH OPTIONS")
    out += help_list(sections.get("GLOBAL OPTIONS", []))
    out += markdown(user[first:])
    out += [
        ".SH FILES",
        ".TP",
        "\\fI%s/\\fR" % escape(a.folder),
        "The plugin and the counter file it reads beside itself; the agent core starts it from here.",
        ".TP",
        "\\fI%s/vmware_agent_plugin.log\\fR" % escape(a.log_dir),
        "The log of a plugin started from that folder without a log argument.",
        ".TP",
        "\\fI%s/vmware_agent_plugin_cfg.json\\fR" % escape(a.state_dir),
        "The operator's configuration, copied from the example at the first install and "
        "readable by the plugin's group only; the checksum store is written beside it.",
        ".TP",
        "\\fI%s/vmware_agent_plugin_cfg.json\\fR" % escape(a.data_dir),
        "The example configuration.",
    ]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
