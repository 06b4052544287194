// The ".lmx" reader under machine-made input: the input is read as a whole document (with the
// settings record and part sources, as the program opens one) and imported into a scene that
// already holds an object, a material and a picture (as the program imports one). A document that
// loads is saved, read back and saved again: the counts and the saved text must not change.

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "document/documentstore.h"
#include "document/lmx.h"
#include "fuzz/harness.h"
#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/objectlist.h"
#include "geometry/picture.h"
#include "geometry/savabledata.h"

namespace fuzz {

namespace {

constexpr std::string_view kName = "lmx";

// Part sources are answered with an empty scene per path, without reading any file.
class TContext : public ILMXLoadContext {
public:
    explicit TContext(TSavableData* settings) : settings_(settings) {}
    TSavableData* DocumentSettings() override { return settings_; }
    TObject3DList* LoadPartSource(const std::string& path) override {
        std::unique_ptr<TObject3DList>& scene = parts_[path];
        if (!scene) {
            scene = std::make_unique<TObject3DList>();
            scene->FileName = path;
        }
        return scene.get();
    }

private:
    TSavableData* settings_;
    std::map<std::string, std::unique_ptr<TObject3DList>> parts_;
};

// A document as the reader left it. The part sources outlive the scene that refers to them.
struct TDocument {
    TSavableData settings{"Document"};
    TContext context{&settings};
    std::unique_ptr<TObject3DList> scene = std::make_unique<TObject3DList>();
    bool loaded = false;
    std::string error;

    TDocument() { DefineDocumentStore(settings); }
    ~TDocument() { scene.reset(); }
};

// Reads the file; the reader may refuse it only with its own error.
void Read(const std::string& path, TObject3DList& scene, ILMXLoadContext* context, int mode, bool& loaded,
          std::string& error) {
    loaded = false;
    try {
        TLMXobject reader;
        reader.Open(path);
        reader.Load(context, scene, mode);
        loaded = true;
    } catch (const EBlockFileError& e) {
        error = e.what();
    } catch (const std::exception& e) {
        Finding(kName, std::string("the reader raised ") + typeid(e).name() + ": " + e.what());
    } catch (...) {
        Finding(kName, "the reader raised something that is not an exception");
    }
    if (const std::string unsound = UnsoundMesh(scene); !unsound.empty())
        Finding(kName, std::string(loaded ? "loaded" : "left after the error \"" + error + "\"") +
                           ", the mesh is unsound: " + unsound);
}

void Load(const std::string& path, TDocument& doc) {
    Read(path, *doc.scene, &doc.context, lmxAll, doc.loaded, doc.error);
}

std::string Save(TDocument& doc, std::string_view name) {
    const std::string path = RemoveWorkFile(name);
    try {
        WriteLMXDocument(path, *doc.scene, &doc.settings);
    } catch (const std::exception& e) {
        Finding(kName, std::string("saving a loaded document failed: ") + e.what());
    }
    return ReadWholeFile(path);
}

// Import into a scene that holds something already: the file's material and picture numbers must
// be taken as its own.
void Import(const std::string& path) {
    TObject3DList scene;
    TMeshObj* present = scene.NewObject("present");
    const int corners[3] = {0, 1, 2};
    present->AddVertex(TVec3{0, 0, 0});
    present->AddVertex(TVec3{1, 0, 0});
    present->AddVertex(TVec3{0, 1, 0});
    TMaterial* material = scene.NewMaterial();
    material->name = "present";
    TMemoryBMP* picture = scene.NewPicture();
    picture->Resize(1, 1);
    material->FindChild(int(mkDiffuseMap))->value.picture = picture;
    material->Recompute();
    present->AddPolygon(material, corners, false, false, 0, nullptr);
    TContext context(nullptr);
    bool loaded = false;
    std::string error;
    Read(path, scene, &context, lmxImport, loaded, error);
}

} // namespace

void RunLmx(const std::uint8_t* data, std::size_t size) {
    TAllocationWatch::Reset();
    const std::string input = WriteWorkFile("input.lmx", std::string_view(reinterpret_cast<const char*>(data), size));
    {
        TDocument first;
        Load(input, first);
        if (first.loaded) {
            const std::string firstText = Save(first, "first.lmx");
            TDocument second;
            Load(WorkFolder() + "/first.lmx", second);
            if (!second.loaded) Finding(kName, "the saved document does not load: " + second.error);
            const TSceneCounts before = CountScene(*first.scene), after = CountScene(*second.scene);
            if (!(before == after))
                Finding(kName, "loaded: " + Describe(before) + "; saved and loaded again: " + Describe(after));
            const std::string secondText = Save(second, "second.lmx");
            if (secondText != firstText) Finding(kName, "saving the saved document again gives another text: " +
                                   FirstDifference(firstText, secondText));
        }
    }
    Import(input);
    CheckAllocations(kName, size);
}

} // namespace fuzz
