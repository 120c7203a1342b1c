"""Prints docs/reference.md, made from the control's IDL and from the table of property values that
tests/system/control/reference_test.cpp checks against the DLL. ./dev format keeps the file up to date."""
import re
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).parent.parent
IDL = ROOT / "src/control/korvane_decoder.idl"
PROPERTY_TABLE = ROOT / "tests/system/control/properties.table"
OUTCOME_TABLE = ROOT / "tests/system/control/outcomes.table"

ENUM = re.compile(r'typedef \[helpstring\("(.*?)"\)\] enum (\w+) \{(.*?)\}', re.S)
ENUMERATOR = re.compile(r"(\w+) = (-?\w+),?\s*// (.*)")
HEADING_OR_MEMBER = re.compile(
    r'^ {8}// (?P<heading>[^\n.]+)\n\n'
    r'|\[(?P<attributes>(?:"(?:\\.|[^"\\])*"|[^]"])*)\]\s*HRESULT (?P<name>\w+)\((?P<parameters>.*?)\);',
    re.S | re.M)
PARAMETER = re.compile(r"\[(.*?)\] ([\w ]+?)\s*\** (\w+)")
CODE = r"(?:-\d{1,2}|[1-5]\d{3})"
RESULT_CODES = re.compile(rf"(?<![\w.-])({CODE}(?:, {CODE})*): ([^.]*)\.")
DEFAULT = re.compile(r"Default ([^.;,]+)")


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


def read_property_table():
    """Each property's row: its default without a window, with one, the puts that the test makes, what a put keeps."""
    rows = {}
    for line in PROPERTY_TABLE.read_text().splitlines():
        if line and not line.startswith("#"):
            cells = [cell.strip() for cell in line.split("|")]
            rows[cells[0].split("(")[0]] = cells + [""] * (5 - len(cells))
    return rows


def as_number(text, enumerators):
    """The value that the DLL reads back for a default as the help text spells it."""
    words = {"TRUE": "-1", "FALSE": "0", "black": "0", "white": str(0xFFFFFF)}
    text = text.strip()
    if text in words:
        return words[text]
    if text in enumerators:
        return enumerators[text]
    if re.fullmatch(r"0x[0-9A-Fa-f]+", text):
        return str(int(text, 16))
    return text.split(",")[0]


def check_properties(groups, values, enumerators, events):
    """The table and the IDL name the same properties, and agree on the defaults that the help texts give."""
    named = {m.name: m for members in groups.values() for m in members if m.is_property}
    problems = [f"{name} has no row in {PROPERTY_TABLE.name}" for name in named if name not in values]
    problems += [f"{PROPERTY_TABLE.name} names {name}, which is no property" for name in values if name not in named]
    for name, member in named.items():
        found = DEFAULT.search(member.help)
        if found and name in values:
            table_defaults = {text.strip('"') for text in values[name][1:3]}
            if as_number(found[1], enumerators) not in table_defaults:
                problems.append(f"{name}: the help text says Default {found[1]}, the table {table_defaults}")
    problems += check_outcomes([m for members in groups.values() for m in members], events)
    if problems:
        sys.exit("make_reference: " + "\n".join(problems))


def check_outcomes(members, events):
    """Every result code of a method (0 for one that lists none) and every event has a row that says what shows it."""
    rows = {}
    for line in OUTCOME_TABLE.read_text().splitlines():
        if line and not line.startswith("#"):
            name, code, how = (cell.strip() for cell in line.split("|"))
            rows[name, code] = how
    wanted = {(m.name, code) for m in members if not m.is_property
              for code in [c for codes, _ in RESULT_CODES.findall(m.help) for c in codes.split(", ")] or ["0"]}
    wanted |= {(event.name, "") for event in events}
    problems = [f"{name} {code}: no row in {OUTCOME_TABLE.name}" for name, code in sorted(wanted - rows.keys())]
    problems += [f"{OUTCOME_TABLE.name}: {name} {code} is in no help text" for name, code in sorted(rows.keys() - wanted)]
    for (name, code), how in rows.items():
        kind, _, rest = how.partition(" ")
        if kind == "test":
            shown = (ROOT / rest).read_text() if (ROOT / rest).is_file() else ""
            coded = not code or re.search(rf"(?<![\w.]){re.escape(code)}(?![\w.])", shown)
            if f'"{name}' not in shown or not coded:
                problems.append(f"{name} {code}: {rest} does not name both")
        elif kind not in ("call", "unchecked:"):
            problems.append(f"{name} {code}: say call, test or unchecked, not {how}")
    return problems


def print_members(members, kind, values):
    table(["Property", "Type", "Dispid", "Meaning"],
          [(f"`{m.signature()}`", m.type + ("" if m.writable else ", read-only"), m.dispid,
            " ".join(filter(None, (m.help, values.get(m.name, [""] * 5)[4]))))
           for m in members if m.is_property])
    table([kind, "Dispid", "Meaning"],
          [(f"`{m.signature()}`", m.dispid, m.help + ("" if m.type or kind == "Event" else " It gives no value."))
           for m in members if not m.is_property])


def print_result_codes(members):
    meanings = defaultdict(lambda: defaultdict(list))
    for member in members:
        for codes, meaning in RESULT_CODES.findall(member.help):
            for code in codes.split(", "):
                meanings[int(code)][meaning].append(f"`{member.name}`")
    table(["Code", "Meaning", "From"],
          [(str(code), meaning, ", ".join(names)) for code in sorted(meanings) for meaning, names in meanings[code].items()])


def main():
    text = IDL.read_text()
    control, events = text.split("dispinterface _IKorvaneCtrlEvents", 1)
    groups = read_groups(control[control.index("interface IKorvaneCtrl"):])
    enumerators = {member: str(int(value, 0)) for _, _, body in ENUM.findall(text)
                   for member, value, _ in ENUMERATOR.findall(body)}
    values = read_property_table()
    event_members = [member for members in read_groups(events).values() for member in members]
    check_properties(groups, values, enumerators, event_members)

    print("# Reference\n")
    print("Made from `src/control/korvane_decoder.idl` and `tests/system/control/properties.table` by `./dev format`;")
    print("edit those files, not this one. The test of that table checks every property's default and limits against")
    print("the DLL.\n")
    print("The class is `KorvaneDecoder.KorvaneCtrl`. A method's value is its outcome (in C++ the last argument, plRet):")
    print("0 for success, else one of the [result codes](#result-codes). A method that gives no value says so.")
    print("A property keeps any value of its type unless its row says otherwise; a refused value leaves it as it was.")
    print("A refused put returns E_INVALIDARG or E_ACCESSDENIED through IKorvaneCtrl; through IDispatch, as a script")
    print("calls it, Invoke returns DISP_E_EXCEPTION and EXCEPINFO's scode holds that code.")
    print("Defaults are those of a control that has not yet read its registry settings.\n")
    for heading, members in groups.items():
        print(f"## {heading}\n")
        print_members(members, "Method", values)
    print("## Events\n\nAll events arrive on the thread that created the control.\n")
    print_members(event_members, "Event", {})
    print("## Result codes\n")
    print_result_codes([member for members in groups.values() for member in members])
    print("## Enumerations")
    for meaning, name, body in ENUM.findall(text):
        print(f"\n`{name}`: {meaning}\n")
        for member, value, comment in ENUMERATOR.findall(body):
            print(f"- `{member}` = {value}: {comment}")


sys.stdout.reconfigure(newline="\n")
main()
