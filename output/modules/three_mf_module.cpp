// The 3MF module: bodies already placed, each written as one named mesh object
// with a build item, in the document's unit, through lib3mf's C interface.
#include <Common/NMR_Types.h>
#include <Model/COM/NMR_DLLInterfaces.h>

#include <cstring>
#include <string>
#include <vector>

#include "output/exchange.h"

namespace {

using namespace NMR;

// Releases what the library handed out when it goes out of scope.
struct Owned {
    PLib3MFBase* p = nullptr;
    ~Owned() {
        if (p) lib3mf_release(p);
    }
};

bool ok(LIB3MFRESULT r) {
    return r == 0;
}

// Where the library's package writer puts its bytes: a string, written at a
// position the writer may move back to. The callbacks answer 0 for done.
struct Sink {
    std::string& data;
    std::size_t at = 0;

    static nfUint32 write(nfByte* bytes, nfUint32 count, void* user) {
        Sink& s = *static_cast<Sink*>(user);
        if (s.at + count > s.data.size()) s.data.resize(s.at + count);
        std::memcpy(s.data.data() + s.at, bytes, count);
        s.at += count;
        return 0;
    }
    static nfUint32 seek(nfUint64 position, void* user) {
        Sink& s = *static_cast<Sink*>(user);
        if (position > s.data.size()) return 1;
        s.at = static_cast<std::size_t>(position);
        return 0;
    }
};

void write(const tw::output::ThreeMfJob& job, tw::output::ThreeMfFile& file) {
    Owned model;
    if (!ok(lib3mf_createmodel(&model.p))) {
        file.error = "3MF cannot be written: lib3mf could not make a model.";
        return;
    }
    const double k = job.imperial ? 1 / 25.4 : 1;
    lib3mf_model_setunit(model.p, job.imperial ? MODELUNIT_INCH : MODELUNIT_MILLIMETER);
    std::vector<MODELMESHVERTEX> vertices;
    std::vector<MODELMESHTRIANGLE> triangles;
    for (const tw::output::Body& body : *job.bodies) {
        Owned mesh;
        if (!ok(lib3mf_model_addmeshobject(model.p, &mesh.p))) {
            file.error = "3MF cannot be written: lib3mf refused a mesh.";
            return;
        }
        lib3mf_object_setnameutf8(mesh.p, body.name.c_str());
        vertices.resize(body.positions.size());
        for (std::size_t i = 0; i < body.positions.size(); ++i) {
            const auto& p = body.positions[i];
            vertices[i].m_fPosition[0] = static_cast<FLOAT>(p.x * k);
            vertices[i].m_fPosition[1] = static_cast<FLOAT>(p.y * k);
            vertices[i].m_fPosition[2] = static_cast<FLOAT>(p.z * k);
        }
        triangles.resize(body.triangles.size());
        for (std::size_t i = 0; i < body.triangles.size(); ++i)
            for (int c = 0; c < 3; ++c) triangles[i].m_nIndices[c] = body.triangles[i][c];
        if (!ok(lib3mf_meshobject_setgeometry(mesh.p, vertices.data(),
                                              static_cast<DWORD>(vertices.size()), triangles.data(),
                                              static_cast<DWORD>(triangles.size())))) {
            file.error = "3MF cannot be written: lib3mf refused the mesh of \"" + body.name + "\".";
            return;
        }
        Owned item;
        if (!ok(lib3mf_model_addbuilditem(model.p, mesh.p, nullptr, &item.p))) {
            file.error = "3MF cannot be written: lib3mf refused a build item.";
            return;
        }
    }
    // Packed straight into the string: the package's writer moves back to fill
    // in each entry's header, so the sink writes at a position it keeps.
    Owned writer;
    Sink sink{file.data};
    const bool written =
        ok(lib3mf_model_querywriter(model.p, "3mf", &writer.p)) &&
        ok(lib3mf_writer_writetocallback(writer.p, reinterpret_cast<void*>(&Sink::write),
                                         reinterpret_cast<void*>(&Sink::seek), &sink));
    if (!written || file.data.empty()) {
        file.data.clear();
        file.error = "3MF cannot be written: lib3mf could not pack the model.";
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void toothwrightWrite3mf(
    const tw::output::ThreeMfJob& job, tw::output::ThreeMfFile& file) {
    try {
        write(job, file);
    } catch (const std::exception& e) {
        file.data.clear();
        file.error = std::string("3MF cannot be written: ") + e.what();
    }
}
