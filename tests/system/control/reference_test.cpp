// The reference against the registered DLL, from the tables that tools/make_reference.py checks it with: every
// property's default without and with a window and what a put keeps or refuses, and the result codes that a method
// gives without a camera.
#include "com/registry.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>

#include <charconv>
#include <sstream>

namespace korvane::test {
namespace {

// One row of properties.table: name | default | default once the window exists | puts | what is kept.
struct PropertyRow {
    std::string name;
    // Arguments of an indexed property, cut out of the parentheses after its name: a first cell
    // Name(1, 2) is stored as the name Name with the two numbers 1 and 2. Empty for a plain
    // property.
    std::vector<Value> indexes;
    // Both are compared with the text form of what the property returns. bare is already expanded,
    // so a cell of two quotes stands here as an empty text; windowed may hold one of the marks
    // below instead of a value.
    std::string bare, windowed;
    std::vector<std::pair<std::string, std::string>> puts; // given > read back, or > ! for E_INVALIDARG
};

// In either default column this leaves the comparison out, for values that the table cannot fix.
constexpr char kAny[] = "*";
// Stands in the second default column and means that the window changes nothing: the bare value is
// expected again.
constexpr char kSame[] = "=";
constexpr char kRefused[] = "!";
// The value is a window handle, which no table can hold, so the test checks that it is a child of
// the control's window.
constexpr char kOwnVideoWindow[] = "video-window";

std::string Trim(std::string_view text)
{
    // Only spaces are cut, a tab stays. A text of nothing but spaces has to be caught here,
    // because substr throws for a start of npos.
    const size_t begin = text.find_first_not_of(' ');
    return begin == text.npos ? "" : std::string{text.substr(begin, text.find_last_not_of(' ') + 1 - begin)};
}

// "" is the empty text, h*70 seventy h, and a number is a number; anything else is a text.
std::string Expand(const std::string& token)
{
    if (token == "\"\"")
        return "";
    // The star must be the second character with something behind it, so a lone * passes through
    // unchanged and still works as the mark kAny. What follows the star must be a number, or stoul
    // throws.
    if (const size_t star = token.find('*'); star == 1 && token.size() > 2)
        return std::string(std::stoul(token.substr(2)), token[0]);
    return token;
}

Value ValueOf(const std::string& token)
{
    const std::string text = Expand(token);
    const bool hex = text.starts_with("0x");
    long number = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no 0x prefix, so it is skipped by hand: 0x1F is read from 1F in base 16 and
    // gives 31.
    const auto [stop, error] = std::from_chars(text.data() + (hex ? 2 : 0), end, number, hex ? 16 : 10);
    if (!text.empty() && error == std::errc{} && stop == end)
        return number;
    return text;
}

std::vector<PropertyRow> ReadTable()
{
    std::vector<PropertyRow> rows;
    std::istringstream table{ReadText(SourcePath("tests/system/control/properties.table"))};
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line.starts_with('#'))
            continue;
        std::vector<std::string> cells;
        // The added bar closes the last cell, which would otherwise be lost. A row without puts
        // may therefore end in a bar: "a | b | c |" still gives four cells, the last one empty.
        for (std::string cell; const char c : line + '|') {
            if (c == '|')
                cells.push_back(Trim(std::exchange(cell, {})));
            else
                cell += c;
        }
        // A short row fails the test but does not end it, so the other rows are still checked. The
        // jump below keeps cells[3] within the vector.
        EXPECT_GE(cells.size(), 4u) << line;
        if (cells.size() < 4)
            continue;
        PropertyRow row{.name = cells[0], .bare = Expand(cells[1]), .windowed = cells[2]};
        // The indexes are read from the name before resize cuts the parenthesis off, since both
        // work on the same string.
        if (const size_t open = row.name.find('('); open != row.name.npos) {
            std::istringstream indexes{row.name.substr(open + 1, row.name.find(')') - open - 1)};
            for (std::string index; std::getline(indexes, index, ',');)
                row.indexes.push_back(ValueOf(Trim(index)));
            row.name.resize(open);
        }
        if (row.windowed != kSame && row.windowed != kAny && row.windowed != kOwnVideoWindow)
            row.windowed = Expand(row.windowed);
        std::istringstream puts{cells[3]};
        // Extraction splits at white space, so a put cannot contain a space. 70000>! becomes the
        // pair 70000 and !; both halves stay raw here and are expanded when the put is made.
        for (std::string put; puts >> put;) {
            const size_t arrow = put.find('>');
            EXPECT_NE(arrow, put.npos) << row.name << ": " << put;
            if (arrow != put.npos)
                row.puts.emplace_back(put.substr(0, arrow), put.substr(arrow + 1));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A "call" row of outcomes.table: method | code | call [window] [Name=value...] [Other(arguments)...] (arguments)...
struct CallRow {
    std::string method;
    // Compared with the result of the last call of the row.
    long code = 0;
    bool window = false;
    std::vector<std::pair<std::string, std::string>> puts;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls; // the row's method where the name is empty
};

std::vector<std::string> Arguments(std::string_view list)
{
    std::vector<std::string> arguments;
    for (size_t start = 0; start < list.size();) {
        // The separator is a comma with a space, so a bare comma stays inside its argument. The
        // last argument has no separator, and min turns npos into the length: for "a, b" start
        // goes 0, 3, 6 and the loop ends. An empty list gives no arguments at all.
        const size_t comma = std::min(list.find(", ", start), list.size());
        arguments.push_back(Trim(list.substr(start, comma - start)));
        start = comma + 2;
    }
    return arguments;
}

std::vector<CallRow> ReadCalls()
{
    std::vector<CallRow> rows;
    std::istringstream table{ReadText(SourcePath("tests/system/control/outcomes.table"))};
    for (std::string line; std::getline(table, line);) {
        std::vector<std::string> cells;
        // The cell is added before the read that may fail, so the vector ends with one empty cell
        // too many. A line of two cells thus has a size of 3, and it is the test for "call " that
        // drops it.
        for (std::istringstream cellsOf{line}; std::getline(cellsOf, cells.emplace_back(), '|');)
            cells.back() = Trim(cells.back());
        if (cells.size() < 3 || !cells[2].starts_with("call "))
            continue;
        // stol throws if the second cell of a call row is not a number.
        CallRow row{.method = cells[0], .code = std::stol(cells[1])};
        std::string_view how = std::string_view{cells[2]}.substr(5);
        // Skips blanks and stops when nothing is left. Without min, substr would throw on trailing
        // blanks, where find_first_not_of gives npos.
        while (!(how = how.substr(std::min(how.find_first_not_of(' '), how.size()))).empty()) {
            // Whichever comes first decides: a space before the next parenthesis, or no
            // parenthesis at all, means a plain word, anything else a call. In "window Port=80
            // Open(1, 2) (3)" the first two are words, then come a call of Open and one with an
            // empty name, which stands for the row's method.
            const size_t open = how.find('('), space = how.find(' ');
            if (open == how.npos || space < open) {
                const std::string word{how.substr(0, space)};
                if (word == "window")
                    row.window = true;
                else
                    row.puts.emplace_back(word.substr(0, word.find('=')), word.substr(word.find('=') + 1));
                how = how.substr(std::min(space, how.size()));
                continue;
            }
            // The first closing parenthesis ends the call, so an argument cannot contain one.
            // Names and arguments are copied into strings, because the views point into cells,
            // which ends with this line of the table.
            const size_t close = how.find(')', open);
            row.calls.emplace_back(std::string{how.substr(0, open)}, Arguments(how.substr(open + 1, close - open - 1)));
            how = how.substr(close + 1);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Clears both roots, so that a value stored there by an earlier test cannot pass for a default.
void ForgetSettings()
{
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        com::RegKey::DeleteTree(root, L"SOFTWARE\\Korvane");
}

TEST(Reference, EveryPropertyHasItsDefaultBeforeAndAfterTheWindow)
{
    const std::vector<PropertyRow> rows = ReadTable();
    // A table that was found empty or misread would make both loops below pass without a single
    // check.
    ASSERT_GT(rows.size(), 150u);
    ForgetSettings();
    ControlHost host{{.window = false, .warnings = true}}; // DisplayErrorMsg keeps its default
    for (const PropertyRow& row : rows) {
        if (row.bare != kAny) {
            EXPECT_EQ(host.Get(row.name, row.indexes).Text(), row.bare) << row.name << " without a window";
        }
    }
    // One control serves both passes, so all the bare defaults must have been read before this
    // line gives it a window.
    host.Activate();
    for (const PropertyRow& row : rows) {
        if (row.windowed == kOwnVideoWindow) {
            // The handle travels as a number and is turned back into an HWND before it can be
            // checked.
            const auto window = static_cast<HWND>(LongToHandle(host.Number(row.name)));
            EXPECT_TRUE(window && IsChild(host.ControlWindow(), window)) << row.name << " with a window";
        } else if (row.windowed != kAny) {
            EXPECT_EQ(host.Get(row.name, row.indexes).Text(), row.windowed == kSame ? row.bare : row.windowed)
                << row.name << " with a window";
        }
    }
}

TEST(Reference, EveryPutKeepsOrRefusesWhatTheReferenceSays)
{
    for (const PropertyRow& row : ReadTable()) {
        if (row.puts.empty())
            continue;
        ForgetSettings();
        // A new control for each row, but the puts of one row share it and build on each other:
        // after "5>5 70000>!" the refused put must leave the 5 of the put before it.
        ControlHost host{{.window = false}};
        for (const auto& [given, kept] : row.puts) {
            const std::string before = host.Text(row.name);
            // The put is typed, a number where the token reads as one, while the value read back
            // is compared as text.
            const HRESULT put = host.Invoke(row.name, DISPATCH_PROPERTYPUT, {ValueOf(given)});
            if (kept == kRefused) {
                EXPECT_EQ(put, E_INVALIDARG) << row.name << " = " << given;
                EXPECT_EQ(host.Text(row.name), before) << row.name << " = " << given << " is refused";
            } else {
                EXPECT_EQ(put, S_OK) << row.name << " = " << given;
                EXPECT_EQ(host.Text(row.name), Expand(kept)) << row.name << " = " << given;
            }
        }
    }
    // What the last row's puts may have stored must not reach the tests that follow.
    ForgetSettings();
}

// A script sees the refusal as an exception whose scode is the code that the interface itself returns.
TEST(Reference, ARefusedPutThroughIDispatchIsAnExceptionThatCarriesItsCode)
{
    // With a page's address the host stands for a web page, which is what the second case needs:
    // there the property is denied, whatever the value.
    ControlHost page{{.window = false, .pageUrl = "http://site.test/"}};
    const struct {
        const char* property;
        Value value;
        HRESULT code;
    } cases[] = {{"HttpPort", 70000, E_INVALIDARG}, {"HTTPProxyAddress", "127.0.0.1", E_ACCESSDENIED}};
    for (const auto& [property, value, code] : cases) {
        std::wstring name = com::ToWide(property);
        LPOLESTR names[] = {name.data()};
        DISPID id = 0;
        const ComPtr<IDispatch> control = page.As<IDispatch>();
        ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        VARIANT argument = value;
        // IDispatch wants the new value of a property put as a named argument with this id, hence
        // the count of one named argument in params.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{&argument, &put, 1, 1};
        EXCEPINFO exception{};
        EXPECT_EQ(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, &exception,
                                  nullptr),
                  DISP_E_EXCEPTION)
            << property;
        EXPECT_EQ(exception.scode, code) << property;
        // The caller of Invoke owns the strings in EXCEPINFO. SysFreeString takes null, so a field
        // that was not filled needs no test.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    // The same put through the interface returns the code directly, with no exception around it.
    EXPECT_EQ(page.As()->put_HttpPort(70000), E_INVALIDARG);
}

TEST(Reference, MethodsGiveTheResultCodesThatTheReferenceLists)
{
    const std::vector<CallRow> rows = ReadCalls();
    ASSERT_GT(rows.size(), 40u);
    EnterScratchFolder("outcomes");
    for (const CallRow& row : rows) {
        // Each row gets its own control, so no row depends on the state that another one left.
        ControlHost host{{.window = row.window}};
        // All puts come before the first call, wherever they stand in the row.
        for (const auto& [name, value] : row.puts)
            host.Put(name, ValueOf(value));
        long code = 0;
        for (const auto& [method, texts] : row.calls) {
            // Sized in full before the first address is taken. If it grew in the loop, the
            // pointers already passed on as out arguments would dangle.
            std::vector<Value> results(texts.size());
            std::vector<Value> arguments;
            for (size_t index = 0; index < texts.size(); ++index)
                arguments.push_back(texts[index] == "out" ? Value{&results[index]} : ValueOf(texts[index]));
            // Overwritten by each call, so the last one counts. The calls before it just bring the
            // control into the state that the row is about, and their codes are not checked.
            code = host.Call(method.empty() ? row.method : method, arguments);
        }
        EXPECT_EQ(code, row.code) << row.method;
    }
}

} // namespace
} // namespace korvane::test
