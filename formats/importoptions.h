#pragma once
// Import and export options: one entry per foreign format (the built-in ones and, later, one per
// plug-in importer or exporter), saying whether the format can be read and written, how file axes
// map to model axes, the scale, whether faces are reversed, whether texture coordinates are
// written, and the format's extra switches. One set of numbers describes the relation between
// file space and model space: import applies it, export applies its inverse. The values live in
// the settings file, section "Im/Export" + extension.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/vec3.h"

class TIniFile;
class TMeshObj;
struct TVertex;
class TImportOptionManager;

// Axis codes: which file component (and its sign) a model axis takes.
enum TAxisCode : int16_t { axPlusX = 0, axMinusX = 1, axPlusY = 2, axMinusY = 3, axPlusZ = 4, axMinusZ = 5 };

// A format a plug-in reads or writes (filled in when plug-ins land).
class IFormatPorter {
public:
    virtual ~IFormatPorter() = default;
};

// One extra switch: "[cbx]" + name + "|" + caption key, with its value 0 or 1.
struct TOptionItem {
    std::string Text;
    int Value = 0;
    // "_cbx_" + name: the part before "|" with every "[" and "]" replaced by "_".
    std::string SettingsKey() const;
};

class TImportOption {
public:
    std::vector<TOptionItem> ImportItems, ExportItems;
    uint8_t FormatNumber = 10; // 0..9 built-in, 10 for plug-in entries
    TImportOptionManager* Manager = nullptr;
    IFormatPorter* Porter = nullptr;
    bool Direction = true; // true while used for an import
    bool CanImport = false, CanExport = false;
    std::string Description;
    std::string Extension; // without the dot, lower case
    bool AxesEditable = false;
    bool WriteUV = true;
    int16_t AxisX = axPlusX, AxisY = axPlusY, AxisZ = axPlusZ;
    float Scale = 1.0f;
    bool ReverseFaces = false;

    // The value of the first item (export items while exporting, import items while importing)
    // whose settings key begins with the key ("_cbx_ExportNV"); none when absent.
    std::optional<int> SwitchValue(std::string_view settingsKey) const;
    bool Switch(std::string_view settingsKey) const { return SwitchValue(settingsKey).value_or(0) != 0; }

    // File space to model space: (s * a(X), s * a(Y), s * a(Z)), a(code) picking the file
    // component by the axis code.
    TVec3 ImportPoint(const TVec3& file) const;
    // Maps every vertex of an object just read; a spline object's surface is rebuilt afterwards.
    void ApplyToImportedObject(TMeshObj& object) const;
    // Model space to file space (the inverse): each model component is written to the file
    // component its code names (negated for the minus codes), then everything is divided by the
    // scale. A normal is moved alike but not scaled.
    TVec3 ExportPoint(const TVec3& model) const;
    TVec3 ExportNormal(const TVec3& model) const;
    void ApplyToExportedVertex(TVertex& vertex) const;
};

class TImportOptionManager {
public:
    // The ten built-in entries with their values read from the settings (none: the defaults).
    explicit TImportOptionManager(const TIniFile* settings = nullptr);
    ~TImportOptionManager();

    // Appends a plug-in entry (extension, name, directions, defaults and switch items from the
    // porter), read from the settings like the built-in ones. The registration point for plug-in
    // importers and exporters.
    TImportOption& AddPorterEntry(std::unique_ptr<TImportOption> entry, const TIniFile* settings = nullptr);

    // Writes every entry's values under its settings keys.
    void Save(TIniFile& settings) const;

    // File dialog filters. Both take the built-in format names afresh from the text table first.
    std::string ImportFilter();
    std::string ExportFilter();
    void RefreshDescriptions();

    // The first entry that can import the extension (with its dot, any case); sets its direction.
    TImportOption* ForImport(std::string_view extensionWithDot);
    // The first entry that can export the extension (with its dot, any case); sets its direction.
    TImportOption* ForExport(std::string_view extensionWithDot);
    TImportOption* NthImport(int n);
    TImportOption* NthExport(int n);

    int Count() const { return int(entries_.size()); }
    TImportOption& Entry(int i) { return *entries_.at(size_t(i)); }
    TImportOption* ByExtension(std::string_view extension);

private:
    void Load(TImportOption& entry, const TIniFile* settings);
    std::vector<std::unique_ptr<TImportOption>> entries_;
};

// The settings section of an entry: "Im/Export" + extension.
std::string OptionSection(const TImportOption& entry);

// The options frame's scale box. The stored scale is model units per file unit; exporting is
// shown the other way round, as file units per model unit. A scale of 0 shows as 1, and 0 typed
// while exporting stores 1.
float ScaleShownInFrame(float scale, bool importing);
float ScaleFromFrame(float typed, bool importing);
