"""Prints docs/reference.md, made from the control's IDL. ./dev format keeps the file up to date."""
import re
import sys
from collections import defaultdict
from pathlib import Path

IDL = Path(__file__).parent.parent / "src/control/korvane_decoder.idl"

ENUM = re.compile(r'typedef \[helpstring\("(.*?)"\)\] enum (\w+) \{(.*?)\}', re.S)
ENUMERATOR = re.compile(r"(\w+) = (-?\w+),?\s*// (.*)")
HEADING_OR_MEMBER = re.compile(
    r'^ {8}// (?P<heading>[^\n.]+)\n\n'
    r'|\[(?P<attributes>(?:"(?:\\.|[^"\\])*"|[^]"])*)\]\s*HRESULT (?P<name>\w+)\((?P<parameters>.*?)\);',
    re.S | re.M)
PARAMETER = re.compile(r"\[(.*?)\] ([\w ]+?)\s*\** (\w+)")
RESULT_CODE = re.compile(r"(?<![\w.])(-1|[1-5]\d{3}): ([^.]*)\.")


class Member:
    def __init__(self, match):
        attributes = match["attributes"]
        self.name = match["name"]
        self.is_property = "propget" in attributes
        self.writable = False
        self.hidden = re.search(r"\b(hidden|restricted)\b", attributes.split("helpstring")[0]) is not None
        self.dispid = re.search(r"id\((.*?)\)", attributes)[1]
        found = re.search(r'helpstring\("(.*)"\)', attributes, re.S)
        self.help = found[1].replace('\\"', '"').replace("\\\\", "\\").replace("|", "\\|") if found else ""
        self.type = ""
        self.arguments = []
        for direction, kind, name in PARAMETER.findall(match["parameters"]):
            if "retval" in direction:
                self.type = kind
            else:
                self.arguments.append(("out " if "out" in direction else "") + f"{kind} {name}")

    def signature(self):
        if self.is_property and not self.arguments:
            return self.name
        return f"{self.name}({', '.join(self.arguments)})"


def read_groups(text):
    """The members under each heading comment, in the order of the file."""
    groups = defaultdict(list)
    members = {}
    heading = ""
    for match in HEADING_OR_MEMBER.finditer(text):
        if match["heading"]:
            heading = match["heading"]
        elif "propput" in match["attributes"] and match["name"] in members:
            members[match["name"]].writable = True
        else:
            member = members[match["name"]] = Member(match)
            if not member.hidden:
                groups[heading].append(member)
    return groups


def table(columns, rows):
    if rows:
        print("| " + " | ".join(columns) + " |\n|" + "---|" * len(columns))
        for row in rows:
            print("| " + " | ".join(row) + " |")
        print()


def print_members(members, kind):
    table(["Property", "Type", "Dispid", "Meaning"],
          [(f"`{m.signature()}`", m.type + ("" if m.writable else ", read-only"), m.dispid, m.help)
           for m in members if m.is_property])
    table([kind, "Dispid", "Meaning"],
          [(f"`{m.signature()}`", m.dispid, m.help) for m in members if not m.is_property])


def print_result_codes(members):
    meanings = defaultdict(lambda: defaultdict(list))
    for member in members:
        for code, meaning in RESULT_CODE.findall(member.help):
            meanings[int(code)][meaning].append(f"`{member.name}`")
    table(["Code", "Meaning", "From"],
          [(str(code), meaning, ", ".join(names)) for code in sorted(meanings) for meaning, names in meanings[code].items()])


def main():
    text = IDL.read_text()
    control, events = text.split("dispinterface _IKorvaneCtrlEvents", 1)
    groups = read_groups(control[control.index("interface IKorvaneCtrl"):])

    print("# Reference\n\nMade from `src/control/korvane_decoder.idl` by `./dev format`; edit that file, not this one.\n")
    print("The class is `KorvaneDecoder.KorvaneCtrl`. A method's value is its outcome: 0 for success, else one of the")
    print("[result codes](#result-codes).\n")
    for heading, members in groups.items():
        print(f"## {heading}\n")
        print_members(members, "Method")
    print("## Events\n\nAll events arrive on the thread that created the control.\n")
    print_members([member for members in read_groups(events).values() for member in members], "Event")
    print("## Result codes\n")
    print_result_codes([member for members in groups.values() for member in members])
    print("## Enumerations")
    for meaning, name, body in ENUM.findall(text):
        print(f"\n`{name}`: {meaning}\n")
        for member, value, comment in ENUMERATOR.findall(body):
            print(f"- `{member}` = {value}: {comment}")


sys.stdout.reconfigure(newline="\n")
main()
