/*
 * Test-compiles one vertex and one pixel shader from Qt Quick's resources to learn whether the
 * Direct3D 11 renderer could build its own. The compiler's entry point is looked up once and
 * handed to each build, which unpacks the shader, picks its HLSL and compiles it, throwing the
 * bytecode away. The first failure ends the test, and its text travels up as the reason.
 */
#include "app/scene_graph_shaders.h"

#include <windows.h>
#include <d3dcompiler.h>

#include <QByteArray>
#include <QFile>
#include <QtGui/private/qshader_p.h>

#include <fmt/format.h>

namespace riduridiz {

namespace {

// The compiler the Direct3D 11 renderer loads: the system's, newest first.
pD3DCompile load_compiler() {
    // The search flag limits loading to the system directory, so a copy beside the program is not
    // picked up. A library without D3DCompile is passed over for the next name.
    for (const wchar_t* name : {L"d3dcompiler_47.dll", L"d3dcompiler_43.dll"}) {
        // Left loaded: the renderer loads the same library right after.
        if (HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            if (auto compile = reinterpret_cast<pD3DCompile>(
                    reinterpret_cast<void*>(GetProcAddress(library, "D3DCompile"))))
                return compile;
    }
    return nullptr;
}

// Takes over the caller's reference to messages and releases it: the blob must not be used
// afterwards.
std::string first_line(ID3DBlob* messages, HRESULT result) {
    std::string text;
    if (messages != nullptr) {
        text.assign(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
        messages->Release();
    }
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    // A missing or blank message gives way to the result code: E_FAIL becomes "error 0x80004005".
    return text.empty() ? fmt::format("error 0x{:08X}", static_cast<unsigned long>(result)) : text;
}

// One shader from Qt Quick's resources, built from its HLSL source unless it
// carries Direct3D bytecode already (then the renderer needs no compiler).
Result<void, std::string> build(pD3DCompile compile, const char* name, const char* target) {
    const QString path = QStringLiteral(":/qt-project.org/scenegraph/shaders_ng/") + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Failure(fmt::format("{} is not in Qt Quick's resources", name));
    const QShader shader = QShader::fromSerialized(file.readAll());
    if (!shader.isValid()) return Failure(fmt::format("{} cannot be read", name));
    // Bytecode and source are both looked up for shader model 5.0, matching the vs_5_0 and ps_5_0
    // targets.
    if (!shader.shader(QShaderKey(QShader::DxbcShader, QShaderVersion(50))).shader().isEmpty()) return {};
    const QShaderCode hlsl = shader.shader(QShaderKey(QShader::HlslShader, QShaderVersion(50)));
    if (hlsl.shader().isEmpty()) return Failure(fmt::format("{} has no HLSL source", name));
    const QByteArray entry = hlsl.entryPoint().isEmpty() ? QByteArray("main") : hlsl.entryPoint();
    ID3DBlob* code = nullptr;
    ID3DBlob* messages = nullptr;
    const HRESULT result = compile(hlsl.shader().constData(), static_cast<SIZE_T>(hlsl.shader().size()), nullptr,
                                   nullptr, nullptr, entry.constData(), target, 0, 0, &code, &messages);
    if (code != nullptr) code->Release();
    if (SUCCEEDED(result)) {
        // A successful compile can still carry warnings, so the blob is released here; on failure
        // first_line does it.
        if (messages != nullptr) messages->Release();
        return {};
    }
    return Failure(fmt::format("{}: {}", name, first_line(messages, result)));
}

}  // namespace

Result<void, std::string> build_scene_graph_shaders() {
    const pD3DCompile compile = load_compiler();
    if (compile == nullptr) return Failure(std::string("no HLSL compiler (d3dcompiler_47.dll) on this system"));
    if (auto built = build(compile, "vertexcolor.vert.qsb", "vs_5_0"); !built) return built;
    return build(compile, "flatcolor.frag.qsb", "ps_5_0");
}

}  // namespace riduridiz
