/*
 * Renders one FeatureSpec as GenICam XML elements appended to a string. Render first validates the
 * spec with Check and returns its error without writing anything; it then writes through a small
 * Writer the feature's opening tag, the items every kind shares (Common), the kind-specific body
 * (Body) and the closing tag. A value feature that has an address but no pValue also gets an
 * invisible register element named by RegisterNodeName, and its Value refers to that element.
 * Escape, IsValidName, IsValidCategory and DisplayName are FeatureXml helpers that rendering and
 * checking rely on.
 */
#include "features/FeatureXml.h"

#include <cctype>
#include <cstdio>

namespace ky::gc {
namespace {

using Kind = FeatureKind;

// Element name for each kind; a value outside the enum falls back to "Integer".
const char *Tag(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return "Integer";
    case Kind::IntReg:
        return "IntReg";
    case Kind::MaskedIntReg:
        return "MaskedIntReg";
    case Kind::Float:
        return "Float";
    case Kind::FloatReg:
        return "FloatReg";
    case Kind::Boolean:
        return "Boolean";
    case Kind::Command:
        return "Command";
    case Kind::Enumeration:
        return "Enumeration";
    case Kind::String:
        return "String";
    case Kind::StringReg:
        return "StringReg";
    case Kind::Register:
        return "Register";
    case Kind::IntSwissKnife:
        return "IntSwissKnife";
    case Kind::SwissKnife:
        return "SwissKnife";
    case Kind::IntConverter:
        return "IntConverter";
    case Kind::Converter:
        return "Converter";
    }
    return "Integer";
}

// Kinds whose element describes a register directly, so Check demands an address for them.
bool IsRegisterKind(Kind kind)
{
    return kind == Kind::IntReg || kind == Kind::MaskedIntReg || kind == Kind::FloatReg ||
           kind == Kind::StringReg || kind == Kind::Register;
}

// Kinds that read a value node: from pValue, a hidden register or a literal.
bool IsValueKind(Kind kind)
{
    return kind == Kind::Integer || kind == Kind::Float || kind == Kind::Boolean || kind == Kind::Command ||
           kind == Kind::Enumeration;
}

// Appends to a caller-owned string at fixed indents, two spaces for feature elements and four for
// their items; the string must outlive the Writer.
class Writer
{
public:
    explicit Writer(std::string &out) : mOut(out) { }

    // The name goes through Escape; NameSpace is Custom or Standard from the flag.
    void Open(const char *tag, const std::string &name, bool custom)
    {
        mOut += "  <" + std::string(tag) + " Name=\"" + FeatureXml::Escape(name) + "\" NameSpace=\"" +
                (custom ? "Custom" : "Standard") + "\">\n";
    }
    void Close(const char *tag) { mOut += "  </" + std::string(tag) + ">\n"; }
    // Empty text writes nothing, so callers can pass optional fields without checking them.
    void Item(const char *tag, const std::string &text, const char *indent = "    ")
    {
        if (!text.empty()) {
            mOut += indent + std::string("<") + tag + ">" + FeatureXml::Escape(text) + "</" + tag + ">\n";
        }
    }
    // A literal or a reference: pTag wins when both are given.
    void ValueOrRef(const char *tag, const std::string &literal, const std::string &reference)
    {
        // Only one of the two is written, so Value and pValue never appear together.
        if (!reference.empty()) {
            Item((std::string("p") + tag).c_str(), reference);
        } else {
            Item(tag, literal);
        }
    }
    void Raw(const std::string &text) { mOut += text; }

private:
    std::string &mOut;
};

// Uppercase hexadecimal with a 0x prefix, e.g. 4096 gives "0x1000"; the 16-byte buffer holds the
// longest 32-bit result, "0xFFFFFFFF".
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

void RegisterBody(Writer &w, const FeatureSpec &f, Kind kind, const FeatureXml::Style &style)
{
    // The address must be set: Check requires it for register kinds, and a hidden register is made
    // only for a feature that has one.
    w.Item("Address", Hex(*f.address));
    if (!f.pIndex.empty()) {
        // pIndex carries its offset as an attribute, so it is written raw, with its text escaped.
        w.Raw("    <pIndex Offset=\"" + std::to_string(f.indexOffset) + "\">" + FeatureXml::Escape(f.pIndex) +
              "</pIndex>\n");
    }
    w.Item("Length", std::to_string(f.length));
    w.Item("AccessMode", f.access);
    // A feature without its own port uses the style's port.
    w.Item("pPort", f.port.empty() ? style.port : f.port);
    w.Item("Cachable", f.cachable);
    // A zero polling time means no polling, and the item is left out.
    if (f.pollingTime != 0) {
        w.Item("PollingTime", std::to_string(f.pollingTime));
    }
    if (kind == Kind::MaskedIntReg) {
        // A one-bit range is written as Bit, a wider one as LSB and MSB, e.g. lsb 4 and msb 7 give
        // LSB 4 and MSB 7.
        if (f.lsb == f.msb) {
            w.Item("Bit", std::to_string(f.lsb));
        } else {
            w.Item("LSB", std::to_string(f.lsb));
            w.Item("MSB", std::to_string(f.msb));
        }
    }
    // Sign only for integer registers; byte order only for registers holding a number.
    if (kind == Kind::IntReg || kind == Kind::MaskedIntReg) {
        w.Item("Sign", f.isSigned ? "Signed" : "Unsigned");
    }
    if (kind == Kind::IntReg || kind == Kind::MaskedIntReg || kind == Kind::FloatReg) {
        w.Item("Endianess", f.littleEndian ? "LittleEndian" : "BigEndian");
    }
}

// What every feature node starts with, in the order of the GenICam schema.
void Common(Writer &w, const FeatureSpec &f, bool hidden, const FeatureXml::Style &style)
{
    w.Item("ToolTip", f.toolTip);
    w.Item("Description", f.description);
    if (!hidden) {
        // Without a display name of its own, one is made from the name and category when the style
        // asks for it; an empty result writes nothing.
        w.Item("DisplayName", f.displayName.empty() && style.madeDisplayNames
                                  ? FeatureXml::DisplayName(f.name, f.category)
                                  : f.displayName);
    }
    // A hidden node is always Invisible, whatever the feature's visibility.
    w.Item("Visibility", hidden ? "Invisible" : f.visibility);
    for (const std::string &invalidator : f.invalidators) {
        w.Item("pInvalidator", invalidator);
    }
    w.Item("pIsAvailable", f.pIsAvailable);
    w.Item("pIsLocked", f.pIsLocked);
    if (f.streamable) {
        w.Item("Streamable", "Yes");
    }
    for (const std::string &selected : f.selected) {
        w.Item("pSelected", selected);
    }
}

// Each variable maps a name used in the formula to a node: the name as an attribute, the node as
// text.
void Variables(Writer &w, const FeatureSpec &f)
{
    for (const FormulaVariable &v : f.variables) {
        w.Raw("    <pVariable Name=\"" + FeatureXml::Escape(v.name) + "\">" + FeatureXml::Escape(v.node) +
              "</pVariable>\n");
    }
}

void Entries(Writer &w, const FeatureSpec &f, const FeatureXml::Style &style)
{
    // Entries sit inside the enumeration element with their items indented six spaces; an entry
    // without a display name gets one made from its own name alone.
    for (const EnumEntrySpec &e : f.entries) {
        w.Raw("    <EnumEntry Name=\"" + FeatureXml::Escape(e.name) + "\" NameSpace=\"" +
              (e.custom ? "Custom" : "Standard") + "\">\n");
        w.Item("DisplayName",
               e.displayName.empty() && style.madeDisplayNames ? FeatureXml::DisplayName(e.name, "")
                                                               : e.displayName,
               "      ");
        w.Item("pIsAvailable", e.pIsAvailable, "      ");
        w.Item("Value", std::to_string(e.value), "      ");
        w.Raw("    </EnumEntry>\n");
    }
}

KyResult Fail(const FeatureSpec &f, const std::string &what)
{
    // Messages start with the feature's name in brackets so they point at the failing spec.
    return KyResult(KY_GENICAM_XML_ERROR, KyString("[" + f.name + "] " + what));
}

KyResult Check(const FeatureSpec &f)
{
    // Checks run in this order and the first failure is returned.
    if (!FeatureXml::IsValidName(f.name)) {
        return Fail(f, "is not a valid feature name (a letter, then letters, digits or '_')");
    }
    // An empty category is allowed.
    if (!f.category.empty() && !FeatureXml::IsValidCategory(f.category)) {
        return Fail(f, "category '" + f.category + "' is not a valid category path");
    }
    if (IsRegisterKind(f.kind) && !f.address) {
        return Fail(f, std::string("a ") + Tag(f.kind) + " needs an address");
    }
    // A bit range is checked for MaskedIntReg, and for a value feature whose value will sit in a
    // masked hidden register; lsb below 0 means no range.
    if (f.kind == Kind::MaskedIntReg || (IsValueKind(f.kind) && f.address && f.lsb >= 0)) {
        if (f.lsb < 0 || f.msb < 0 || f.lsb > 63 || f.msb > 63) {
            return Fail(f, "needs a bit range within 0 to 63");
        }
    }
    // An enumeration may lack all three, since Body falls back to its first entry's value.
    if (IsValueKind(f.kind) && f.pValue.empty() && !f.address && f.value.empty() &&
        f.kind != Kind::Enumeration) {
        return Fail(f, "has no value, register or pValue");
    }
    // Requiring entries also keeps entries.front() in Body valid.
    if (f.kind == Kind::Enumeration && f.entries.empty()) {
        return Fail(f, "an enumeration needs entries");
    }
    if ((f.kind == Kind::IntSwissKnife || f.kind == Kind::SwissKnife) && f.formula.empty()) {
        return Fail(f, "a SwissKnife needs a formula");
    }
    if ((f.kind == Kind::IntConverter || f.kind == Kind::Converter) &&
        (f.pValue.empty() || f.formulaFrom.empty() || f.formulaTo.empty())) {
        return Fail(f, "a converter needs a pValue and both formulas");
    }
    return KyResult(KY_OK);
}

// What the feature's element holds after the items every kind has. hiddenRegister: the name of
// the register node that holds its value, if the feature has one (RegisterNodeName).
void Body(Writer &w, const FeatureSpec &f, const std::string &hiddenRegister, const FeatureXml::Style &style)
{
    // Register kinds describe their register in place, value kinds point at or hold a value, and
    // formula kinds list their variables and formulas.
    switch (f.kind) {
    case Kind::IntReg:
    case Kind::MaskedIntReg:
    case Kind::FloatReg:
    case Kind::StringReg:
    case Kind::Register:
        RegisterBody(w, f, f.kind, style);
        if (f.kind == Kind::FloatReg) {
            w.Item("Unit", f.unit);
        }
        if (f.kind == Kind::IntReg || f.kind == Kind::MaskedIntReg) {
            w.Item("Representation", f.representation);
        }
        break;
    case Kind::Integer:
    case Kind::Float:
        // With a hidden register, Value refers to it instead of pValue; RegisterNodeName names one
        // only when pValue is empty, so no pValue is dropped.
        w.ValueOrRef("Value", f.value, hiddenRegister.empty() ? f.pValue : hiddenRegister);
        w.ValueOrRef("Min", f.min, f.pMin);
        w.ValueOrRef("Max", f.max, f.pMax);
        if (f.kind == Kind::Integer) {
            w.ValueOrRef("Inc", f.inc, f.pInc);
        }
        w.Item("Unit", f.unit);
        w.Item("Representation", f.representation);
        break;
    case Kind::Boolean:
        w.ValueOrRef("Value", f.value, hiddenRegister.empty() ? f.pValue : hiddenRegister);
        w.Item("OnValue", std::to_string(f.onValue));
        w.Item("OffValue", std::to_string(f.offValue));
        break;
    case Kind::Command:
        w.ValueOrRef("Value", f.value, hiddenRegister.empty() ? f.pValue : hiddenRegister);
        w.Item("CommandValue", std::to_string(f.commandValue));
        break;
    case Kind::Enumeration:
        // Entries come before the value; without a literal value the first entry's value is the
        // default, e.g. entries valued 0 and 1 give Value 0.
        Entries(w, f, style);
        w.ValueOrRef("Value", f.value.empty() ? std::to_string(f.entries.front().value) : f.value,
                     hiddenRegister.empty() ? f.pValue : hiddenRegister);
        break;
    case Kind::String:
        w.Item("Value", f.value);
        break;
    case Kind::IntSwissKnife:
    case Kind::SwissKnife:
        Variables(w, f);
        w.Item("Formula", f.formula);
        w.Item("Unit", f.unit);
        w.Item("Representation", f.representation);
        break;
    case Kind::IntConverter:
    case Kind::Converter:
        Variables(w, f);
        w.Item("FormulaTo", f.formulaTo);
        w.Item("FormulaFrom", f.formulaFrom);
        w.Item("pValue", f.pValue);
        w.Item("Unit", f.unit);
        w.Item("Representation", f.representation);
        break;
    }
}

// The register node that holds a value feature's value at its address, named hiddenRegister:
// it is no feature of its own, so it carries none of the feature's text, states or selection.
void HiddenRegister(Writer &w, const FeatureSpec &f, const std::string &hiddenRegister,
                    const FeatureXml::Style &style)
{
    // A Float reads a FloatReg; other value kinds read an integer register, masked when the
    // feature has a bit range (lsb >= 0).
    const Kind kind =
        f.kind == Kind::Float ? Kind::FloatReg : (f.lsb >= 0 ? Kind::MaskedIntReg : Kind::IntReg);
    // A copy, so the feature's own spec stays as it is; address, length, access, port and bit
    // range carry over to the register.
    FeatureSpec reg = f;
    reg.toolTip.clear();
    reg.description.clear();
    reg.pIsAvailable.clear();
    reg.pIsLocked.clear();
    reg.selected.clear();
    reg.streamable = false;
    w.Open(Tag(kind), hiddenRegister, f.custom);
    // hidden set leaves out the display name and makes the register Invisible.
    Common(w, reg, true, style);
    RegisterBody(w, reg, kind, style);
    w.Close(Tag(kind));
}

}  // namespace

// Replaces the five characters XML reserves with entity references, so the result fits both
// element text and double-quoted attributes; other bytes pass unchanged.
std::string FeatureXml::Escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A letter first, then letters, digits or '_'; the cast to unsigned char keeps bytes above 127
// within the range the ctype functions accept.
bool FeatureXml::IsValidName(const std::string &name)
{
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

bool FeatureXml::IsValidCategory(const std::string &category)
{
    // Each backslash-separated segment must be a valid name, so a backslash at either end or two
    // in a row leaves an empty segment and fails.
    size_t start = 0;
    while (true) {
        const size_t end = category.find('\\', start);
        if (!IsValidName(
                category.substr(start, end == std::string::npos ? std::string::npos : end - start))) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

std::string FeatureXml::DisplayName(const std::string &name, const std::string &category)
{
    // Takes the last segment of the category; its first word is its first character plus the
    // lowercase letters after it.
    const std::string last =
        category.substr(category.rfind('\\') == std::string::npos ? 0 : category.rfind('\\') + 1);
    size_t wordEnd = last.empty() ? 0 : 1;
    while (wordEnd < last.size() && std::islower(static_cast<unsigned char>(last[wordEnd]))) {
        ++wordEnd;
    }
    std::string rest = name;
    const std::string word = last.substr(0, wordEnd);
    // That word is dropped from the front of the name when an uppercase letter follows it:
    // category "AcquisitionControl" and name "AcquisitionFrameRate" leave "FrameRate".
    if (!word.empty() && name.size() > word.size() && name.compare(0, word.size(), word) == 0 &&
        std::isupper(static_cast<unsigned char>(name[word.size()]))) {
        rest = name.substr(word.size());
    }
    std::string out;
    for (size_t k = 0; k < rest.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(rest[k]);
        // A space goes before an uppercase letter that follows a lowercase letter or digit, or
        // that ends a run of capitals before a lowercase letter: "FrameRate" gives "Frame Rate",
        // "ROIOffset" gives "ROI Offset"; underscores become spaces.
        if (k > 0 && std::isupper(c)) {
            const unsigned char before = static_cast<unsigned char>(rest[k - 1]);
            const bool nextLower =
                k + 1 < rest.size() && std::islower(static_cast<unsigned char>(rest[k + 1]));
            if (std::islower(before) || std::isdigit(before) || (std::isupper(before) && nextLower)) {
                out += ' ';
            }
        }
        out += rest[k] == '_' ? ' ' : rest[k];
    }
    return out;
}

std::string FeatureXml::RegisterNodeName(const FeatureSpec &feature)
{
    // Only a value feature with an address and no pValue gets a hidden register; an empty result
    // means none.
    if (IsValueKind(feature.kind) && feature.pValue.empty() && feature.address) {
        return feature.name + "Reg";
    }
    return std::string();
}

KyResult FeatureXml::Render(const FeatureSpec &f, std::string &out, const Style &style)
{
    KyResult check = Check(f);
    if (check.IsFailure()) {
        return check;
    }
    Writer w(out);
    const char *tag = Tag(f.kind);
    const std::string hiddenRegister = RegisterNodeName(f);
    w.Open(tag, f.name, f.custom);
    Common(w, f, false, style);
    Body(w, f, hiddenRegister, style);
    w.Close(tag);
    // The hidden register follows the feature's element as a sibling.
    if (!hiddenRegister.empty()) {
        HiddenRegister(w, f, hiddenRegister, style);
    }
    return KyResult(KY_OK);
}

}  // namespace ky::gc
