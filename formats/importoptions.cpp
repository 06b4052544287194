/*
 * Keeps one option entry per foreign 3D format and moves those options between the settings file
 * and the entries. The manager's constructor turns each row of the built-in table into an entry,
 * numbered 0 to 9 in table order, and Load overlays whatever the settings hold; plug-in entries
 * are appended later through AddPorterEntry and loaded the same way. ForImport, ForExport,
 * NthImport and NthExport pick an entry and set its Direction, which decides whether SwitchValue
 * reads its import or its export switches. Each entry then maps points and normals between file
 * axes and model axes, and Save writes every entry back under its own section.
 */
#include "formats/importoptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "document/tokenizer.h"
#include "geometry/meshobj.h"
#include "platform/inifile.h"
#include "platform/text.h"

namespace {

// One row of the built-in format table; X, Y and Z are TAxisCode values, and the item lists pair a
// switch's text with its default value.
struct TBuiltIn {
    const char* Extension;
    const char* DescriptionKey;
    bool Import, Export, AxesEditable;
    int16_t X, Y, Z;
    bool Reverse;
    std::vector<std::pair<const char*, int>> ImportItems, ExportItems;
};

// Built once on first use. Row order becomes each entry's FormatNumber, and RefreshDescriptions
// indexes back into this table by that number, so an entry's number and its row must stay in step.
const std::vector<TBuiltIn>& BuiltIns() {
    // In the obj row the codes 0, 4, 2 make model x take file x, model y take file z and model z
    // take file y.
    static const std::vector<TBuiltIn> table = {
        {"lmx", "restrLmx", true, false, false, 0, 2, 4, false, {}, {}},
        {"car", "restrCar", true, false, false, 0, 2, 4, false, {}, {}},
        {"rds", "restrRds", true, false, false, 0, 2, 4, false, {}, {}},
        {"dxf", "restrDxf", true, true, true, 0, 2, 4, false, {}, {}},
        {"obj", "restrObj", true, true, true, 0, 4, 2, false, {},
         {{"[cbx]ExportNV|restrExportNV", 0},
          {"[cbx]ExportMtl|restrExportMtl", 0},
          {"[cbx]ExportTri|restrExportTri", 0},
          {"[cbx]ExportKeepImg|restrExportKeepImg", 0}}},
        {"rok", "restrRok", true, false, false, 0, 4, 3, false, {}, {}},
        {"pov", "restrPovRay", false, true, false, 0, 4, 2, false, {}, {}},
        {"3ds", "restr3DS", true, true, true, 0, 2, 4, true, {}, {{"[cbx]BackwardUV|restrExportBackwardUV", 1}}},
        {"yaf", "restrYAF", false, false, false, 0, 2, 4, false, {}, {}},
        {"lwo", "restrLWO", true, true, true, 0, 4, 3, false, {{"[cbx]UVWeld|restrImportUVWeld", 0}},
         {{"[cbx]ExportLWO2|restrExportLWO2", 1}}},
    };
    return table;
}

// Built-in format names, in English, for when the text table has none.
std::string DescriptionOf(const char* key) {
    static const std::pair<const char*, const char*> names[] = {
        {"restrLmx", "Lumarind"},         {"restrCar", "Carrara"},
        {"restrRds", "RayDreamStudio"},   {"restrDxf", "DXF[3DFACE]"},
        {"restrObj", "Wavefront"},        {"restrRok", "Hexa-Great 3D"},
        {"restrPovRay", "POV-Ray"},       {"restr3DS", "3D studio"},
        {"restrYAF", "YafRay(xml)"},      {"restrLWO", "Lightwave object"},
    };
    // A text that is missing or comes back equal to its key counts as untranslated; the English
    // name is used then, and a key not in the list is returned as it is.
    std::string text = GetText(key);
    if (!text.empty() && text != key) return text;
    for (const auto& [k, v] : names)
        if (std::string_view(k) == key) return v;
    return key;
}

// Reads the file component a code names, negated for the minus codes; axPlusX and any code outside
// 1..5 both give x.
float Component(const TVec3& v, int code) {
    switch (code) {
    case axMinusX: return -v.x;
    case axPlusY: return v.y;
    case axMinusY: return -v.y;
    case axPlusZ: return v.z;
    case axMinusZ: return -v.z;
    default: return v.x;
    }
}

void WriteComponent(TVec3& to, int code, float value) {
    const bool minus = code == axMinusX || code == axMinusY || code == axMinusZ;
    const float v = minus ? -value : value;
    switch (code) {
    case axPlusY:
    case axMinusY: to.y = v; break;
    case axPlusZ:
    case axMinusZ: to.z = v; break;
    default: to.x = v; break;
    }
}


// Only the six axis codes 0..5 are accepted; any other number read from the settings keeps the
// entry's current code.
int16_t ClampCode(long long v, int16_t fallback) { return v >= 0 && v <= 5 ? int16_t(v) : fallback; }

// Shortest text that reads back to the same float, so 0.5 gives "0.5"; a failed conversion writes
// "1".
std::string FormatScale(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("1");
}

} // namespace

// For "[cbx]ExportNV|restrExportNV" the part before "|" is "[cbx]ExportNV", giving
// "_cbx_ExportNV"; a text without "|" is used whole.
std::string TOptionItem::SettingsKey() const {
    std::string key = Text.substr(0, Text.find('|'));
    for (char& c : key)
        if (c == '[' || c == ']') c = '_';
    return key;
}

// Direction chooses the list, so the result depends on which lookup last picked this entry.
// Matching is by prefix, so a shorter key returns the first item it begins.
std::optional<int> TImportOption::SwitchValue(std::string_view settingsKey) const {
    const std::vector<TOptionItem>& items = Direction ? ImportItems : ExportItems;
    for (const TOptionItem& item : items)
        if (item.SettingsKey().starts_with(settingsKey)) return item.Value;
    return std::nullopt;
}

TVec3 TImportOption::ImportPoint(const TVec3& file) const {
    // With the obj codes (0, 4, 2) and scale 2, file point (1, 2, 3) becomes model point (2, 6,
    // 4).
    return TVec3{Scale * Component(file, AxisX), Scale * Component(file, AxisY), Scale * Component(file, AxisZ)};
}

void TImportOption::ApplyToImportedObject(TMeshObj& object) const {
    TDynamicVecPoint& verts = object.Vertices();
    for (int i = 0; i < verts.Count(); ++i) {
        if (IsSkipped(verts[i].Flags)) continue;
        verts[i].Position = ImportPoint(verts[i].Position);
    }
    // The positions changed, so the point index is invalidated; a spline object's patches are
    // rebuilt only when mesh services are available.
    object.InvalidatePointIndex();
    if (object.HaveSpline)
        if (IMeshServices* services = GetMeshServices()) services->RebuildPatches(object);
}

// Starts from a copy of the model vector, so a component that no code writes keeps its model
// value. With codes (0, 4, 2), model (2, 6, 4) gives (2, 4, 6).
TVec3 TImportOption::ExportNormal(const TVec3& model) const {
    TVec3 out = model;
    WriteComponent(out, AxisX, model.x);
    WriteComponent(out, AxisY, model.y);
    WriteComponent(out, AxisZ, model.z);
    return out;
}

// Continuing the example, (2, 4, 6) divided by scale 2 gives (1, 2, 3), the file point ImportPoint
// started from. A zero or non-finite scale leaves the point unscaled.
TVec3 TImportOption::ExportPoint(const TVec3& model) const {
    TVec3 out = ExportNormal(model);
    if (Scale != 0 && std::isfinite(Scale)) out = TVec3{out.x / Scale, out.y / Scale, out.z / Scale};
    return out;
}

void TImportOption::ApplyToExportedVertex(TVertex& vertex) const { vertex.Position = ExportPoint(vertex.Position); }

// For the obj entry this is "Im/Exportobj".
std::string OptionSection(const TImportOption& entry) { return "Im/Export" + entry.Extension; }

// Each entry gets its table defaults before Load runs, so every key missing from the settings
// falls back to those defaults.
TImportOptionManager::TImportOptionManager(const TIniFile* settings) {
    uint8_t number = 0;
    for (const TBuiltIn& b : BuiltIns()) {
        auto e = std::make_unique<TImportOption>();
        e->FormatNumber = number++;
        e->Manager = this;
        e->CanImport = b.Import;
        e->CanExport = b.Export;
        e->Description = DescriptionOf(b.DescriptionKey);
        e->Extension = b.Extension;
        e->AxesEditable = b.AxesEditable;
        e->AxisX = b.X, e->AxisY = b.Y, e->AxisZ = b.Z;
        e->ReverseFaces = b.Reverse;
        for (const auto& [text, value] : b.ImportItems) e->ImportItems.push_back({text, value});
        for (const auto& [text, value] : b.ExportItems) e->ExportItems.push_back({text, value});
        Load(*e, settings);
        entries_.push_back(std::move(e));
    }
}

TImportOptionManager::~TImportOptionManager() = default;

// Number 10 lies past the built-in table, so RefreshDescriptions keeps the porter's own
// description. The returned reference stays valid as entries_ grows, because each entry lives in
// its own heap allocation.
TImportOption& TImportOptionManager::AddPorterEntry(std::unique_ptr<TImportOption> entry, const TIniFile* settings) {
    entry->FormatNumber = 10;
    entry->Manager = this;
    entry->AxesEditable = true;
    entry->WriteUV = true;
    Load(*entry, settings);
    entries_.push_back(std::move(entry));
    return *entries_.back();
}

void TImportOptionManager::Load(TImportOption& e, const TIniFile* settings) {
    if (!settings) return;
    const std::string section = OptionSection(e);
    e.AxisX = ClampCode(settings->ReadInteger(section, "AxisX", e.AxisX), e.AxisX);
    e.AxisY = ClampCode(settings->ReadInteger(section, "AxisY", e.AxisY), e.AxisY);
    e.AxisZ = ClampCode(settings->ReadInteger(section, "AxisZ", e.AxisZ), e.AxisZ);
    // Each switch is stored under its SettingsKey, with its current value as the default.
    for (auto* items : {&e.ExportItems, &e.ImportItems})
        for (TOptionItem& item : *items) item.Value = int(settings->ReadInteger(section, item.SettingsKey(), item.Value));
    // An absent key gives true, whatever the entry held before.
    e.WriteUV = settings->ReadBool(section, "UV", true);
    // Stored inverted: "Flip" on means faces are kept as they are.
    e.ReverseFaces = !settings->ReadBool(section, "Flip", !e.ReverseFaces);
    // The scale is taken only when the whole string parses as a finite float: "2.5" sets 2.5,
    // while "", "2.5x" or "inf" leave the scale as it was.
    const std::string scale = settings->ReadString(section, "Scale", "");
    float v = 0;
    auto [end, ec] = std::from_chars(scale.data(), scale.data() + scale.size(), v);
    if (!scale.empty() && ec == std::errc() && end == scale.data() + scale.size() && std::isfinite(v)) e.Scale = v;
}

// Writes the same keys Load reads, with Flip inverted again, so loading what was saved gives back
// the same values.
void TImportOptionManager::Save(TIniFile& settings) const {
    for (const auto& e : entries_) {
        const std::string section = OptionSection(*e);
        settings.WriteInteger(section, "AxisX", e->AxisX);
        settings.WriteInteger(section, "AxisY", e->AxisY);
        settings.WriteInteger(section, "AxisZ", e->AxisZ);
        settings.WriteBool(section, "UV", e->WriteUV);
        settings.WriteBool(section, "Flip", !e->ReverseFaces);
        settings.WriteString(section, "Scale", FormatScale(e->Scale));
        for (const auto* items : {&e->ExportItems, &e->ImportItems})
            for (const TOptionItem& item : *items) settings.WriteInteger(section, item.SettingsKey(), item.Value);
    }
}

// Only entries numbered inside the built-in table are refreshed; plug-in entries keep their own
// description.
void TImportOptionManager::RefreshDescriptions() {
    for (const auto& e : entries_)
        if (e->FormatNumber < BuiltIns().size()) e->Description = DescriptionOf(BuiltIns()[e->FormatNumber].DescriptionKey);
}

// The first filter joins every importable extension, so the result begins "3DFile|*.lmx;*.car;",
// and one "|Name (ext) |*.ext" pair follows for each importable entry.
std::string TImportOptionManager::ImportFilter() {
    RefreshDescriptions();
    std::string s = "3DFile|";
    for (const auto& e : entries_)
        if (e->CanImport) s += "*." + e->Extension + ";";
    for (const auto& e : entries_)
        if (e->CanImport) s += "|" + e->Description + " (" + e->Extension + ") |*." + e->Extension;
    return s;
}

// One "Name (ext) |*.ext|" pair per exportable entry, so the string ends with a separator; it is
// empty when no entry can export.
std::string TImportOptionManager::ExportFilter() {
    RefreshDescriptions();
    std::string s;
    for (const auto& e : entries_)
        if (e->CanExport) s += e->Description + " (" + e->Extension + ") |*." + e->Extension + "|";
    return s;
}

// The extension carries its dot, so ".OBJ" matches the obj entry. Setting Direction here makes
// later Switch calls read the import switches.
TImportOption* TImportOptionManager::ForImport(std::string_view ext) {
    for (const auto& e : entries_)
        if (e->CanImport && EqualsIgnoringCase("." + e->Extension, ext)) {
            e->Direction = true;
            return e.get();
        }
    return nullptr;
}

TImportOption* TImportOptionManager::ForExport(std::string_view ext) {
    for (const auto& e : entries_)
        if (e->CanExport && EqualsIgnoringCase("." + e->Extension, ext)) {
            e->Direction = false;
            return e.get();
        }
    return nullptr;
}

// n counts importable entries only: with the built-ins, 0 is lmx and 4 is obj. An n below zero or
// past the last entry returns null.
TImportOption* TImportOptionManager::NthImport(int n) {
    for (const auto& e : entries_)
        if (e->CanImport && n-- == 0) {
            e->Direction = true;
            return e.get();
        }
    return nullptr;
}

// Counts exportable entries only: with the built-ins, 0 is dxf, 1 obj, 2 pov, 3 3ds and 4 lwo.
TImportOption* TImportOptionManager::NthExport(int n) {
    for (const auto& e : entries_)
        if (e->CanExport && n-- == 0) {
            e->Direction = false;
            return e.get();
        }
    return nullptr;
}

// The extension is compared without a dot, and Direction is left as it is.
TImportOption* TImportOptionManager::ByExtension(std::string_view extension) {
    for (const auto& e : entries_)
        if (EqualsIgnoringCase(e->Extension, extension)) return e.get();
    return nullptr;
}

// A stored scale of 2 shows as 2 while importing and as 0.5 while exporting.
float ScaleShownInFrame(float scale, bool importing) {
    if (scale == 0) return 1.0f;
    return importing ? scale : 1.0f / scale;
}

// The inverse of ScaleShownInFrame: typing 0.5 while exporting stores 2.
float ScaleFromFrame(float typed, bool importing) {
    if (importing) return typed;
    return typed == 0 ? 1.0f : 1.0f / typed;
}
