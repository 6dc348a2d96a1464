// PLACEHOLDER: the normal routines, until the fit lands; removed then.
#include "fit/normal.h"
namespace probit {
Single probitOfProportion(Single, Single, const FitState&) { return 5; }
Single normalProbability(Single) { return 0.5_s; }
}  // namespace probit
