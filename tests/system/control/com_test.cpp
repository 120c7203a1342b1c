// The DLL as a COM server: registration, identity, and whatever a caller may throw at it.
#include "com/module.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>

#include <set>

namespace korvane::test {
namespace {

struct Member {
    std::string name;
    WORD kind;
    std::vector<VARTYPE> parameters; // VT_PTR for a VARIANT by reference
};

std::vector<Member> MembersOf(ControlHost& host)
{
    ComPtr<ITypeInfo> type;
    host.As<IDispatch>()->GetTypeInfo(0, 0, type.put());
    std::vector<Member> members;
    FUNCDESC* function = nullptr;
    for (UINT index = 0; SUCCEEDED(type->GetFuncDesc(index, &function)); ++index) {
        com::Bstr name;
        type->GetDocumentation(function->memid, name.Address(), nullptr, nullptr, nullptr);
        Member member{com::ToAnsi(name.Get()), static_cast<WORD>(function->invkind)};
        for (const ELEMDESC& parameter : std::span{function->lprgelemdescParam, size_t(function->cParams)})
            member.parameters.push_back(parameter.tdesc.vt);
        if (!(function->wFuncFlags & FUNCFLAG_FRESTRICTED))
            members.push_back(member);
        type->ReleaseFuncDesc(function);
    }
    return members;
}

TEST(Server, Regsvr32RegistersForScriptsAndUnregisteringLeavesNoKey)
{
    const std::string dll = Quoted(ControlPath());
    // The registry as text, searched for the control's names and for every GUID of its IDL. Wine registers its own
    // programs by their paths in the prefix, which lies in the checkout and may have our name in it.
    const auto traces = [] {
        Output("wine reg export 'HKLM\\Software\\Classes' classes.reg /y");
        return RunCommand(
                   "iconv -f utf-16 -t utf-8 classes.reg | grep -v -i drive_c | grep -i -e korvane -f <(grep -oE "
                   "'[0-9A-F-]{36}' " +
                   SourcePath("src/control/korvane_decoder.idl") + ")")
            .output;
    };
    Output("wine regsvr32 /s /u " + dll);
    Output("wine regsvr32 /s " + dll);
    EXPECT_THAT(traces(), testing::HasSubstr("\\MiscStatus\\1]"));

    WriteText("script.vbs", R"(
        Set camera = CreateObject("KorvaneDecoder.KorvaneCtrl.1")
        camera.Url = "https://ann:secret@cam.invalid:8443/live"
        camera.JpegQuality = "500"
        outcome = camera.GetConnectionStatus(figures)
        WScript.Echo camera.RemoteIPAddr, camera.HttpPort, CInt(camera.EnableSSL), "[" & camera.Password & "]", _
            camera.JpegQuality, camera.EnglishString(45), camera.Connect(), outcome, UBound(figures)
    )");
    EXPECT_THAT(Output("wine cscript //nologo script.vbs"),
                testing::HasSubstr("cam.invalid 8443 -1 [] 125 Warning 1215 0 2"));

    Output("wine regsvr32 /s /u " + dll);
    EXPECT_EQ(traces(), "");
    RegisterControl();
}

TEST(Server, ImportsOnlySystemLibraries)
{
    const std::string imports =
        Output("i686-w64-mingw32-objdump -p " + BinPath("KorvaneDecoder.dll") + " | sed -n 's/.*DLL Name: //p'");
    std::string_view rest = imports;
    ASSERT_FALSE(rest.empty());
    for (size_t end; (end = rest.find('\n')) != rest.npos; rest.remove_prefix(end + 1)) {
        const std::string library = "C:\\windows\\system32\\" + std::string{rest.substr(0, end)};
        EXPECT_NE(GetFileAttributesA(library.c_str()), INVALID_FILE_ATTRIBUTES) << library;
    }
}

TEST(Server, AnAggregatedControlTakesItsOwnersIdentityOnEveryInterface)
{
    struct Outer final : com::SimpleObject<IUnknown> {};
    RegisterControl();
    ComPtr<IUnknown> outer;
    *outer.put() = new Outer;
    ComPtr<IUnknown> inner;
    EXPECT_EQ(CoCreateInstance(CLSID_KorvaneCtrl, outer.get(), CLSCTX_INPROC_SERVER, IID_IDispatch, inner.putVoid()),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CoCreateInstance(CLSID_KorvaneCtrl, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner.putVoid()),
              S_OK);

    for (const IID& iid : {IID_IDispatch,
                           IID_IKorvaneCtrl,
                           IID_IConnectionPointContainer,
                           IID_IOleControl,
                           IID_IProvideClassInfo2,
                           IID_ISupportErrorInfo,
                           IID_IPersistStreamInit,
                           IID_IPersistStorage,
                           IID_IPersist,
                           IID_IPersistPropertyBag,
                           IID_IViewObjectEx,
                           IID_IViewObject2,
                           IID_IViewObject,
                           IID_IOleInPlaceObjectWindowless,
                           IID_IOleInPlaceObject,
                           IID_IOleWindow,
                           IID_IOleInPlaceActiveObject,
                           IID_IProvideClassInfo,
                           IID_IOleObject,
                           IID_IObjectSafety}) {
        ComPtr<IUnknown> face;
        ASSERT_EQ(inner->QueryInterface(iid, face.putVoid()), S_OK) << std::hex << iid.Data1;
        EXPECT_EQ(com::Query<IUnknown>(face.get()).get(), outer.get());
    }
    EXPECT_FALSE(com::Query<IDataObject>(inner.get()));
}

TEST(Server, TheVtableGoesOnBehindTheTypeLibrary)
{
    ControlHost host{{.window = false}};
    EXPECT_EQ(MembersOf(host).back().name, "SetFullScreen");
    const auto control = host.As();
    VARIANT_BOOL direct = VARIANT_FALSE;
    control->SelectProtocolUnlessHttp(eProtHTTP);
    control->GetDirectTransport(&direct);
    EXPECT_EQ(direct, VARIANT_TRUE);
    control->SelectProtocol(eProtHTTP);
    control->GetDirectTransport(&direct);
    EXPECT_EQ(direct, VARIANT_FALSE);
    control->SetDirectTransport(VARIANT_TRUE);
    control->GetDirectTransport(&direct);
    EXPECT_EQ(direct, VARIANT_TRUE);
    EXPECT_EQ(host.Number("ConnectionProtocol"), eProtHTTP);

    EXPECT_THAT((std::vector{control->get_Url(nullptr), control->get_HttpPort(nullptr), control->Connect(nullptr),
                             control->GetConnectionStatus(nullptr, nullptr), control->GetFirstReserved(nullptr)}),
                testing::Each(E_POINTER));
}

TEST(Server, EveryMemberSurvivesHostileArguments)
{
    // These wait for a person.
    const std::set<std::string> dialogs = {"ChooseAVIVideoCompressor", "ChooseAVIAudioCompressor"};
    Value nullText{L""};
    SysFreeString(std::exchange(nullText.bstrVal, nullptr));
    Value nullArray;
    nullArray.vt = VT_ARRAY | VT_UI1;
    const struct {
        Value text;
        long number;
        Value variant;
    } rounds[] = {{nullText, 0, nullArray},
                  {"", -1, {}},
                  {std::string(70000, '%'), LONG_MAX, Bytes(3)},
                  {"://@:[?#%s%n\r\n", LONG_MIN, com::Variant::Array(VT_BSTR, 2, 2)}};

    SimulatedCamera camera{"--family 2k --size 160x120 --fps 5 --clip 5"};
    enum State { kNoWindow, kWindow, kPlaying };
    for (const State state : {kNoWindow, kWindow, kPlaying}) {
        for (const auto& round : rounds) {
            ControlHost host{{.window = state != kNoWindow}};
            std::vector<Member> members = MembersOf(host);
            ASSERT_GT(members.size(), 300u);
            if (state == kPlaying) {
                host.Put("ServerModelType", esrv2KServer);
                host.Put("Url", camera.Url("/video.mjpg"));
                ASSERT_TRUE(host.ConnectAndAwaitVideo());
                // The members that end the stream come first in the interface.
                std::ranges::reverse(members);
            }
            for (const Member& member : members) {
                if (member.name == "DisplayErrorMsg" || (state != kNoWindow && dialogs.contains(member.name)))
                    continue;
                std::vector<Value> referred(member.parameters.size(), round.variant);
                std::vector<Value> arguments;
                for (const VARTYPE type : member.parameters) {
                    arguments.push_back(type == VT_BSTR      ? round.text
                                        : type == VT_VARIANT ? round.variant
                                        : type == VT_BOOL    ? Value{round.number != 0}
                                        : type == VT_PTR     ? Value{&referred[arguments.size()]}
                                                             : Value{round.number});
                }
                WriteText("last-member.txt", member.name); // for whoever looks into a crash
                Value result;
                // A put may refuse a value that it cannot keep.
                EXPECT_THAT(host.Invoke(member.name, member.kind, arguments, &result),
                            testing::AnyOf(S_OK, member.kind == DISPATCH_PROPERTYPUT ? E_INVALIDARG : S_OK))
                    << member.name;
            }
            PumpFor(100ms);
        }
    }
}

} // namespace
} // namespace korvane::test
