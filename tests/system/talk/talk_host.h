// A host whose control is connected to a dual-stream camera, of which only the pages and the SIP side are alive.
#pragma once

#include "control/korvane_ctrl.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"
#include "support/quiet_camera.h"

namespace korvane::test {

class TalkHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QuietFamily::Register();
        OleInitialize(nullptr);
        com::Ptr<IUnknown> factory;
        com::GetClassFactory(CKorvaneCtrl::kClass, CLSID_KorvaneCtrl, IID_IUnknown, factory.PutVoid());
        DWORD cookie = 0;
        ASSERT_EQ(
            CoRegisterClassObject(CLSID_KorvaneCtrl, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
    }

    void Connect()
    {
        host.Put("ServerModelType", esrv7KDualStream);
        host.Put("RemoteIPAddr", "127.0.0.1");
        host.Put("HttpPort", camera.Port());
        host.Put("UserName", sipp::kUser);
        host.Put("Password", sipp::kPassword);
        ASSERT_EQ(host.Call("Connect"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)")) << ::testing::PrintToString(camera.Log());
        ASSERT_EQ(host.Number("ServerModelType"), esrv7KDualStream);
        host.ClearEvents();
    }

    // The statuses since the last call, once all messages have been delivered: "12" is a whole talk.
    std::string TalkStatuses()
    {
        PumpFor(200ms);
        std::string statuses;
        for (const HostEvent& event : host.Events()) {
            if (event.name == "OnTalkStatus")
                statuses += event.arguments[0].Text();
        }
        host.ClearEvents();
        return statuses;
    }

    // Detection finds this one on the page that does not tell the SIP port.
    SimulatedCamera camera{"--family 7k --sysinfo RTSPPort="};
    ControlHost host;
};

} // namespace korvane::test
