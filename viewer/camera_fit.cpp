// Fitting a camera's near and far distances to content, within the bounds its caller sets.
#include <algorithm>

#include "viewer/camera.h"

namespace {

// Modes outside the three known ones count as automatic.
int32_t FitMode(int32_t mode) {
    return mode == eKxNvNearFarBounded || mode == eKxNvNearFarFixed ? mode : eKxNvNearFarAuto;
}

}  // namespace

// The box's depth range replaces whatever near and far held, and AdjustNearFar then widens and
// limits it. With automatic modes, the -1 pair of an empty box ends as the defaults in perspective
// and as -1.001 to -0.999 in orthographic.
void KxNvCamera::FitNearFarToBox(const KxLBox3f& box, int32_t nearMode, double nearValue, int32_t farMode,
                                 double farValue, double ratio) {
    // A box with a non-finite corner has no depths: it counts as empty.
    if (KxLBox3fIsEmpty(&box) || !KxLBox3fIsValid(&box)) {
        near = -1.0;
        far = -1.0;
    } else {
        GetCornerDepths(box, &near, &far);
    }
    AdjustNearFar(nearMode, nearValue, farMode, farValue, ratio);
}

// near is settled first because far may be ten times it: near fixed at 7 with a bounded far gives
// 7 and 70. An unknown mode leaves its field as it was.
void KxNvCamera::SetDefaultNearFar(int32_t nearMode, double nearValue, int32_t farMode, double farValue) {
    if (nearMode == eKxNvNearFarAuto)
        near = 1.0;
    else if (nearMode == eKxNvNearFarBounded || nearMode == eKxNvNearFarFixed)
        near = nearValue;
    if (farMode == eKxNvNearFarAuto || farMode == eKxNvNearFarBounded)
        far = near * 10.0;
    else if (farMode == eKxNvNearFarFixed)
        far = farValue;
}

void KxNvCamera::AdjustNearFar(int32_t nearMode, double nearValue, int32_t farMode, double farValue,
                               double ratio) {
    // A far value at or below the near one leaves no range between them, so both are dropped: 5
    // and 3 act as automatic.
    if (nearMode != 0 && farMode != 0 && farValue <= nearValue) {
        nearMode = eKxNvNearFarAuto;
        farMode = eKxNvNearFarAuto;
    }
    if (IsPerspective()) {
        if (nearValue <= 0.0) nearMode = eKxNvNearFarAuto;
        if (farValue <= 0.0) farMode = eKxNvNearFarAuto;
    }
    if (far < near) {
        SetDefaultNearFar(nearMode, nearValue, farMode, farValue);
        return;
    }
    // Both ends move outwards by 0.1 %, with the factor chosen by sign: 2 becomes 1.998 and -2
    // becomes -2.002.
    double n = near > 0.0 ? near * 0.999 : near * 1.001;
    double f = far > 0.0 ? far * 1.001 : far * 0.999;
    const int32_t nm = FitMode(nearMode), fm = FitMode(farMode);
    if (!IsPerspective()) {
        // Orthographic depths may lie behind the eye, so only the fixed values bound them.
        if (n >= f) {
            n = -1.0;
            f = 1.0;
        }
        // A computed end gives way to a fixed one it meets or crosses: near fixed at 20 against
        // far 10.01 gives 20 to 21.
        if (nm == eKxNvNearFarFixed && f <= nearValue) f = nearValue + 1.0;
        if (fm == eKxNvNearFarFixed && farValue <= n) n = farValue - 1.0;
        near = nm == eKxNvNearFarFixed ? nearValue : n;
        far = fm == eKxNvNearFarFixed ? farValue : f;
        return;
    }
    if (f <= 0.0) {
        SetDefaultNearFar(nearMode, nearValue, farMode, farValue);
        return;
    }
    const double nc = nm == eKxNvNearFarFixed ? nearValue : n;
    if (fm == eKxNvNearFarFixed) f = farValue;
    // The smallest near the ratio allows for this far: 10.01 * 0.001 = 0.01001.
    const double lim = f * ratio;
    if (lim <= nc && nc <= f) {
        // The two meet when far is fixed at the widened near depth; halving near keeps the range
        // from being empty.
        near = nc == f && nm != eKxNvNearFarFixed ? f * 0.5 : nc;
        far = f;
        return;
    }
    const double nb = nm == eKxNvNearFarBounded ? std::max(nc, nearValue) : nearValue;
    const double fb = fm == eKxNvNearFarBounded ? std::min(f, farValue) : farValue;
    // From here near is either too small for the ratio or beyond far. A fixed near stays, and a
    // far that is not fixed follows it: 20 / 0.001 = 20000.
    if (nm == eKxNvNearFarFixed) {
        near = nearValue;
        if (fm == eKxNvNearFarFixed)
            far = farValue;
        else if (fm == eKxNvNearFarBounded)
            far = std::max(fb, nearValue / ratio);
        else
            far = nearValue / ratio;
    } else if (fm == eKxNvNearFarFixed) {
        far = farValue;
        near = nm == eKxNvNearFarAuto ? farValue * ratio : std::min(nb, farValue * ratio);
    } else if (nm == eKxNvNearFarAuto) {
        near = lim;
        far = f;
    } else if (fm == eKxNvNearFarBounded) {
        // A near bound of 0.004 lies under the limit 0.01001, so near takes it; far needs 0.004 /
        // 0.001 = 4, and the bound 5 is larger.
        if (nb < lim) {
            near = nb;
            far = std::max(fb, nb / ratio);
        } else {
            near = lim;
            far = f;
        }
    } else {
        near = std::min(lim, nb);
        far = near / ratio;
    }
}
