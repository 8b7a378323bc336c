// Device: the camera's writable settings saved to and applied from an XML settings file
// (versions "1.0" and "1.1").
#include <functional>
#include <regex>
#include <string>

#include <tinyxml2.h>

#include "Device.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ResultCodes.h"
#include "SettingsFiles.h"
#include "SourcePlace.h"

namespace ky::camctrl {

namespace {

// The three spellings of the extension that ImportXML accepts, handed to HasExtension as a list.
const char *const XML_EXTENSIONS[] = {"XML", "xml", "Xml"};

// Appends a new element with that name and text under parent and returns it. The document owns the
// element.
tinyxml2::XMLElement *Child(tinyxml2::XMLDocument &document, tinyxml2::XMLElement &parent, const char *name,
                            const std::string &text)
{
    tinyxml2::XMLElement *element = document.NewElement(name);
    parent.InsertEndChild(element);
    element->SetText(text.c_str());
    return element;
}

// A missing child or a child without text reads as an empty string, so callers cannot tell the two
// apart from a child whose text is empty.
std::string TextOf(const tinyxml2::XMLElement &parameter, const char *child)
{
    const tinyxml2::XMLElement *element = parameter.FirstChildElement(child);
    const char *text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

std::string AttributeOf(const tinyxml2::XMLElement &element, const char *name)
{
    const char *value = element.Attribute(name);
    return value ? value : "";
}

// The version named by the document's XML declaration, or "" when it has none.
std::string DeclaredVersion(const tinyxml2::XMLDocument &document)
{
    // Only a declaration that is the document's first node counts. The regex takes the first
    // quoted version in its text: version="1.1" encoding="euc-kr" gives 1.1.
    const tinyxml2::XMLNode *first = document.FirstChild();
    const tinyxml2::XMLDeclaration *declaration = first ? first->ToDeclaration() : nullptr;
    if (!declaration || !declaration->Value())
        return "";
    static const std::regex VERSION("version\\s*=\\s*\"([^\"]+)\"", std::regex::ECMAScript);
    const std::string text = declaration->Value();
    std::smatch match;
    return std::regex_search(text, match, VERSION) ? match[1].str() : "";
}

// Version "1.0": type, value as addr/value/len/option children. A value that does not parse as
// its number kind leaves the parameter alone; an integer shown in hexadecimal is read in base 16.
void ApplyVersion10(KyGenParameterArray &parameters, const tinyxml2::XMLElement &parameter,
                    const std::function<bool(const std::string &)> &isHexInteger)
{
    const std::string name = AttributeOf(parameter, "Name");
    const std::string type = AttributeOf(parameter, "type");
    // Rows marked option 1, and names that IsSessionFeature picks, are skipped before any value is
    // read.
    if (TextOf(parameter, "option") == "1" || IsSessionFeature(name))
        return;
    const std::string value = TextOf(parameter, "value");
    // Types other than the five listed are ignored, and BOOL is true only for the text 1.
    if (type == "INTEGER") {
        if (const auto number = ParseInt64(value, isHexInteger(name) ? 16 : 10))
            (void)parameters.SetIntegerValue(name, *number);
    } else if (type == "ENUM") {
        // ENUM holds the entry's integer value, always read in base 10.
        if (const auto number = ParseInt64(value, 10))
            (void)parameters.SetEnumValue(name, *number);
    } else if (type == "BOOL") {
        (void)parameters.SetBooleanValue(name, value == "1");
    } else if (type == "STRING") {
        (void)parameters.SetStringValue(name, value);
    } else if (type == "FLOAT") {
        if (const auto number = ParseDouble(value))
            (void)parameters.SetFloatValue(name, *number);
    }
}

// Version "1.1": a Type attribute and a Value child. Integers are read in base 10 only, an Enum is
// set by its entry name, and Boolean is true only for the exact text True. Setter results are
// dropped, so a bad row does not stop the rest.
void ApplyVersion11(KyGenParameterArray &parameters, const tinyxml2::XMLElement &parameter)
{
    const std::string name = AttributeOf(parameter, "Name");
    if (IsSessionFeature(name))
        return;
    const std::string type = AttributeOf(parameter, "Type");
    const std::string value = TextOf(parameter, "Value");
    if (type == "Integer") {
        if (const auto number = ParseInt64(value, 10))
            (void)parameters.SetIntegerValue(name, *number);
    } else if (type == "Enum") {
        (void)parameters.SetEnumValue(name, KyString(value));
    } else if (type == "Boolean") {
        (void)parameters.SetBooleanValue(name, value == "True");
    } else if (type == "String") {
        (void)parameters.SetStringValue(name, value);
    } else if (type == "Float") {
        if (const auto number = ParseDouble(value))
            (void)parameters.SetFloatValue(name, *number);
    }
}

// A feature's value as each version of the file writes it: "1.0" (format 0) and "1.1".
struct SavedValue
{
    // length becomes the 1.0 len child; it stays 4 unless the feature is a string.
    std::string type10, type11, value10, value11, length = "4";
};

// A failed read is ignored and leaves 0, false or an empty string to be written.
SavedValue ReadSaved(KyGenParameterArray &parameters, const SettingsFeature &feature)
{
    SavedValue saved;
    switch (feature.type) {
    case KyGenTypeInteger: {
        int64_t value = 0;
        (void)parameters.GetIntegerValue(feature.name, value);
        saved = {"INTEGER", "Integer", DecimalText(value), DecimalText(value)};
        break;
    }
    // Enum is read twice: its integer value for 1.0 and its entry name for 1.1.
    case KyGenTypeEnum: {
        int64_t value = 0;
        KyString entry;
        (void)parameters.GetEnumValue(feature.name, value);
        (void)parameters.GetEnumValue(feature.name, entry);
        saved = {"ENUM", "Enum", DecimalText(value), entry.GetAscii()};
        break;
    }
    case KyGenTypeBoolean: {
        bool value = false;
        (void)parameters.GetBooleanValue(feature.name, value);
        saved = {"BOOL", "Boolean", value ? "1" : "0", value ? "True" : "False"};
        break;
    }
    case KyGenTypeString: {
        KyString value;
        (void)parameters.GetStringValue(feature.name, value);
        saved = {"STRING", "String", value.GetAscii(), value.GetAscii()};
        // A string's len is one more than its character count: abc gives 4.
        saved.length = DecimalText(static_cast<int64_t>(saved.value10.size()) + 1);
        break;
    }
    // Reached for floats, since ChooseSettings passes no other type here.
    default: {
        double value = 0;
        (void)parameters.GetFloatValue(feature.name, value);
        saved = {"FLOAT", "Float", FloatText(value), FloatText(value)};
        break;
    }
    }
    return saved;
}

// Format 0 writes the 1.0 layout with a fixed addr of 0 and option 0, so ApplyVersion10 does not
// skip these rows by option. Any other format writes the 1.1 layout.
void AddParameter(tinyxml2::XMLDocument &document, tinyxml2::XMLElement &root, const std::string &name,
                  const SavedValue &saved, int format)
{
    tinyxml2::XMLElement *element = document.NewElement("Parameter");
    root.InsertEndChild(element);
    element->SetAttribute("Name", name.c_str());
    if (format == 0) {
        element->SetAttribute("type", saved.type10.c_str());
        Child(document, *element, "addr", "0");
        Child(document, *element, "value", saved.value10);
        Child(document, *element, "len", saved.length);
        Child(document, *element, "option", "0");
    } else {
        element->SetAttribute("Type", saved.type11.c_str());
        Child(document, *element, "Value", saved.value11);
    }
}

}  // namespace

// format 0 writes version 1.0 and format 1 writes 1.1. Any other format writes nothing and still
// answers BNK_OK. The root carries DeviceModelName, which ImportXML requires to match.
int Device::ExportXML(const char *path, int format, int visibility)
{
    static constexpr const char OPERATION[] = "ExportXML";
    if (!IsConnected())
        return CallError();
    if (!path)
        return SettingsFailure(OPERATION, KY_INVALID_PARAMETER, INVALID_PARAMETER_TEXT, CAMCTRL_HERE);
    if (format != 0 && format != 1) {
        CallRecord(OPERATION);
        return BNK_OK;
    }
    KyGenParameterArray &parameters = *Parameters();
    KyString model;
    (void)parameters.GetStringValue("DeviceModelName", model);

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement *root = document.NewElement("Device");
    document.InsertEndChild(root);
    root->SetAttribute("DeviceName", model.GetAscii());
    for (const SettingsFeature &feature : ChooseSettings(visibility)) {
        AddParameter(document, *root, feature.name, ReadSaved(parameters, feature), format);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // The printed document has no declaration, so one is put in front as text. DeclaredVersion
    // reads the version back from it on import.
    std::string content = format == 0 ? "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\n"
                                      : "<?xml version=\"1.1\" encoding=\"euc-kr\"?>\n";
    content += printer.CStr();
    // The file is written in one call, only after the whole text is built.
    if (!WriteWholeFile(path, content))
        return SettingsFailure(OPERATION, KY_CANNOT_OPEN_FILE, "The settings file cannot be written.",
                               CAMCTRL_HERE);
    CallRecord(OPERATION);
    return BNK_OK;
}

// Checks the extension, reads the file through ReadSettings, parses it, and requires the root's
// DeviceName to equal the camera's DeviceModelName. Each Parameter element is then applied in
// document order.
int Device::ImportXML(const char *path)
{
    static constexpr const char OPERATION[] = "ImportXML";
    if (!IsConnected())
        return CallError();
    if (!path)
        return SettingsFailure(OPERATION, KY_INVALID_PARAMETER, INVALID_PARAMETER_TEXT, CAMCTRL_HERE);
    if (!HasExtension(path, {std::begin(XML_EXTENSIONS), std::end(XML_EXTENSIONS)}))
        return SettingsFailure(OPERATION, KY_CANNOT_OPEN_FILE,
                               "A settings file name ends in .XML, .xml or .Xml.", CAMCTRL_HERE);
    std::string text;
    if (const int read = ReadSettings(OPERATION, path, text); read != BNK_OK)
        return read;
    // Whitespace is preserved, so string values keep their spaces.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return SettingsFailure(OPERATION, KY_CANNOT_OPEN_FILE,
                               "The settings file cannot be read or is not well-formed XML.", CAMCTRL_HERE);
    KyGenParameterArray &parameters = *Parameters();
    KyString model;
    (void)parameters.GetStringValue("DeviceModelName", model);
    const tinyxml2::XMLElement *root = document.FirstChildElement();
    const char *deviceName = root ? root->Attribute("DeviceName") : nullptr;
    if (!deviceName || std::string(deviceName) != model.GetAscii())
        return SettingsFailure(OPERATION, KY_NOT_FOUND,
                               "The settings file was made for another camera model.", CAMCTRL_HERE);
    // A version other than 1.0 or 1.1, or a missing declaration, applies nothing and still answers
    // BNK_OK.
    const std::string version = DeclaredVersion(document);
    if (version == "1.0" || version == "1.1") {
        for (const tinyxml2::XMLElement *parameter = root->FirstChildElement("Parameter"); parameter;
             parameter = parameter->NextSiblingElement("Parameter")) {
            // Version 1.0 integers need the camera's current representation to choose base 16 or
            // base 10, so IsHexInteger is passed in.
            if (version == "1.0")
                ApplyVersion10(parameters, *parameter,
                               [this](const std::string &name) { return IsHexInteger(name); });
            else
                ApplyVersion11(parameters, *parameter);
        }
    }
    CallRecord(OPERATION);
    return BNK_OK;
}

}  // namespace ky::camctrl
