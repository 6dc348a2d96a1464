#ifndef PROBIT_FIT_NORMAL_H_
#define PROBIT_FIT_NORMAL_H_

#include "console/number_model.h"
#include "fit/fit_state.h"

namespace probit {

// The probit (normal equivalent deviate + 5) of r responders out of n exposed
// after correction for the natural rate C = fit.naturalRate. Sentinels: -100
// for r = 0 on the starting pass or a proportion at or below C; 110 for
// r = n on the starting pass (fit.iteration = 0).
// REQUIRES: 0 <= r <= n, n > 0.
Single probitOfProportion(Single r, Single n, const FitState& fit);

// The lower-tail normal probability of z, strictly between 0 and 1 (0 and 1
// themselves become 0.000001 and 0.999999).
Single normalProbability(Single z);

}  // namespace probit

#endif  // PROBIT_FIT_NORMAL_H_
