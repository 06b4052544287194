/*
 * Adds patch rebuilding to the mesh services and passes edge-link rebuilding and redeforming on to
 * the service installed earlier, the one SetMeshServices hands back.
 */
#include "modeling/services.h"

#include "geometry/meshobj.h"
#include "modeling/patches.h"

namespace {

class TModelingServices : public IMeshServices {
public:
    void RebuildPatches(TMeshObj& mesh) override { BuildPatches(mesh); }
    void RebuildEdgeLinks(TMeshObj& mesh) override {
        if (next_) next_->RebuildEdgeLinks(mesh);
    }
    void Redeform(TMeshObj& mesh) override {
        if (next_) next_->Redeform(mesh);
    }
    void SetNext(IMeshServices* next) { next_ = next; }

private:
    IMeshServices* next_ = nullptr;
};

} // namespace

void InstallModelingServices() {
    static TModelingServices services;
    static bool installed = false;
    // Without this flag, a second call would get this same object back from SetMeshServices and
    // make it its own next service.
    if (installed) return;
    installed = true;
    services.SetNext(SetMeshServices(&services));
}
