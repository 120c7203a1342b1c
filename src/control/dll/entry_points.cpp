// What COM and regsvr32 call. Nothing is set up at load.
#include "control/korvane_ctrl.h"

using namespace korvane;

STDAPI DllCanUnloadNow()
{
    return com::CanUnloadModule() ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** factory)
{
    return com::GetClassFactory(CKorvaneCtrl::kClass, clsid, iid, factory);
}

STDAPI DllRegisterServer()
{
    return com::RegisterControl(CKorvaneCtrl::kClass);
}

STDAPI DllUnregisterServer()
{
    return com::UnregisterControl(CKorvaneCtrl::kClass);
}
