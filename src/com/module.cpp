#include "com/module.h"

#include "com/registry.h"

#include <olectl.h>

#include <atomic>
#include <vector>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace korvane::com {
namespace {

std::atomic<long> moduleLocks{0};

class ClassFactory final : public SimpleObject<IClassFactory> {
public:
    explicit ClassFactory(const ControlClass& type) : type_(type) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer && iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        return Guarded([&] { return type_.create(outer)->QueryInterface(iid, object); });
    }

    STDMETHODIMP LockServer(BOOL lock) override
    {
        moduleLocks += lock ? 1 : -1;
        return S_OK;
    }

private:
    const ControlClass& type_;
};

ComPtr<ITypeLib> LoadOwnTypeLibrary()
{
    ComPtr<ITypeLib> library;
    LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, library.put());
    return library;
}

std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, std::size(text));
    return text;
}

struct RegistryEntry {
    std::wstring key;
    std::wstring value;
    const wchar_t* name = nullptr;
};

std::vector<RegistryEntry> RegistryEntries(const ControlClass& type)
{
    const std::wstring clsid = GuidText(type.clsid);
    const std::wstring classKey = L"CLSID\\" + clsid;
    const std::wstring progId = type.progId;
    const std::wstring versioned = progId + L".1";
    return {
        {versioned, type.description},
        {versioned + L"\\CLSID", clsid},
        {progId, type.description},
        {progId + L"\\CLSID", clsid},
        {progId + L"\\CurVer", versioned},
        {classKey, type.description},
        {classKey + L"\\ProgID", versioned},
        {classKey + L"\\VersionIndependentProgID", progId},
        {classKey + L"\\Programmable", L""},
        {classKey + L"\\Control", L""},
        {classKey + L"\\InprocServer32", ModulePath()},
        {classKey + L"\\InprocServer32", L"Apartment", L"ThreadingModel"},
        {classKey + L"\\ToolboxBitmap32", ModulePath() + L", " + std::to_wstring(type.toolboxBitmap)},
        {classKey + L"\\MiscStatus", L"0"},
        {classKey + L"\\MiscStatus\\1", std::to_wstring(type.miscStatus)},
        {classKey + L"\\TypeLib", GuidText(type.typeLibrary)},
        {classKey + L"\\Version", L"1.0"},
    };
}

} // namespace

HINSTANCE ModuleInstance()
{
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
}

std::wstring ModulePath()
{
    std::wstring path(UNICODE_STRING_MAX_CHARS, L'\0');
    return path.substr(0, GetModuleFileNameW(ModuleInstance(), path.data(), path.size()));
}

std::wstring ModuleVersion()
{
    const std::wstring path = ModulePath();
    std::vector<uint8_t> block(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    void* found = nullptr;
    UINT size = 0;
    if (block.empty() || !GetFileVersionInfoW(path.c_str(), 0, block.size(), block.data()) ||
        !VerQueryValueW(block.data(), L"\\", &found, &size) || size < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto pair = [](DWORD word) { return std::to_wstring(HIWORD(word)) + L'.' + std::to_wstring(LOWORD(word)); };
    const auto& info = *static_cast<const VS_FIXEDFILEINFO*>(found);
    return pair(info.dwProductVersionMS) + L'.' + pair(info.dwProductVersionLS);
}

ComPtr<ITypeInfo> LoadTypeInfo(REFGUID type)
{
    ComPtr<ITypeInfo> info;
    if (const ComPtr<ITypeLib> library = LoadOwnTypeLibrary())
        library->GetTypeInfoOfGuid(type, info.put());
    return info;
}

ModuleLock::ModuleLock()
{
    ++moduleLocks;
}

ModuleLock::~ModuleLock()
{
    --moduleLocks;
}

bool CanUnloadModule()
{
    return moduleLocks == 0;
}

HRESULT GetClassFactory(const ControlClass& type, REFCLSID clsid, REFIID iid, void** factory)
{
    if (!factory)
        return E_POINTER;
    *factory = nullptr;
    if (clsid != type.clsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    return Guarded([&] {
        ComPtr<IClassFactory> created;
        *created.put() = new ClassFactory{type};
        return created->QueryInterface(iid, factory);
    });
}

HRESULT RegisterControl(const ControlClass& type)
{
    return Guarded([&] {
        for (const RegistryEntry& entry : RegistryEntries(type)) {
            if (!RegKey::Create(HKEY_CLASSES_ROOT, entry.key).WriteText(entry.name, entry.value))
                return SELFREG_E_CLASS;
        }
        const ComPtr<ITypeLib> library = LoadOwnTypeLibrary();
        return library ? RegisterTypeLib(library.get(), ModulePath().data(), nullptr) : SELFREG_E_TYPELIB;
    });
}

HRESULT UnregisterControl(const ControlClass& type)
{
    return Guarded([&] {
        UnRegisterTypeLib(type.typeLibrary, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
        const std::wstring progId = type.progId;
        bool removed = true;
        for (const std::wstring& key :
             {progId, progId + L".1", L"CLSID\\" + GuidText(type.clsid), L"TypeLib\\" + GuidText(type.typeLibrary),
              L"Interface\\" + GuidText(type.dualInterface), L"Interface\\" + GuidText(type.eventInterface)})
            removed &= RegKey::DeleteTree(HKEY_CLASSES_ROOT, key);
        return removed ? S_OK : SELFREG_E_CLASS;
    });
}

} // namespace korvane::com
