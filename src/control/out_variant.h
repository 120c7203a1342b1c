// Readies a method's [out] VARIANT, for as long as the method runs.
//
// COM leaves such an argument undefined on entry, but script engines pass the variable as it is and never free its old
// value: a page that asks for snapshots in a loop would lose a picture's worth of memory each time. So for a page the
// old value is freed here, and only at the end, because the same variable may also be one of the [in] arguments.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

class OutVariant {
public:
    // Does nothing with null.
    OutVariant(const CKorvaneCtrl& ctrl, VARIANT* argument)
    {
        if (!argument)
            return;
        if (ctrl.IsUntrusted())
            static_cast<VARIANT&>(old_) = *argument;
        VariantInit(argument);
    }
    OutVariant(const OutVariant&) = delete;

private:
    com::Variant old_;
};

} // namespace korvane
