/*
 * Maps an index to one of the 36 error-term arrays, so callers can copy or clear every term in one
 * loop.
 */
#include "link/state.h"

namespace qv {

PointArray* ErrorTerms::All(int k) {
  PointArray* const all[kCount] = {
      &EDFRe,  &EDFIm,  &ERFRe,  &ERFIm,  &ESFRe,  &ESFIm,  &EXFRe,  &EXFIm,  &ETFRe,
      &ETFIm,  &ELFRe,  &ELFIm,  &EDRRe,  &EDRIm,  &ERRRe,  &ERRIm,  &ESRRe,  &ESRIm,
      &EXRRe,  &EXRIm,  &ETRRe,  &ETRIm,  &ELRRe,  &ELRIm,  &EXF0Re, &EXF0Im, &EXF1Re,
      &EXF1Im, &EXF2Re, &EXF2Im, &EXR0Re, &EXR0Im, &EXR1Re, &EXR1Im, &EXR2Re, &EXR2Im};
  // An index outside 0 to 35 goes to ThrowSubscript with the valid bounds instead of reading past
  // the table.
  if (k < 0 || k >= kCount) ThrowSubscript(k, 0, kCount - 1);
  return all[k];
}

}  // namespace qv
