/* A C client of libQuorlink2.so: creates an object, asks for the version,
 * finds the instrument and reads settings back, through the plain C
 * interface only. The port table (QUORVIEW_COM<n>) is set by the caller;
 * the expected port number is the first argument. Exit status 0 on success. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "automation/quorlink2_c.h"

static int failures = 0;

static void expect(const char* what, const char* got, const char* want) {
  if (!got || strcmp(got, want) != 0) {
    fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got ? got : "(null)", want);
    ++failures;
  }
}

int main(int argc, char** argv) {
  const char* port = argc > 1 ? argv[1] : "3";
  ql2_object* q = ql2_create();
  char* r = NULL;
  if (!q) return 2;

  if (ql2_DLLVer(q, &r) != 0) ++failures;
  expect("DLLVer", r, "V1.31 March 2009");
  ql2_free(r);

  if (ql2_FND(q, &r) != 0) ++failures;
  expect("FND", r, port);
  ql2_free(r);

  ql2_GetInfo(q, "FREQPLAN", &r);
  expect("GetInfo FREQPLAN", r, "3000000,3000000000,29970000,101,0");
  ql2_free(r);

  ql2_GetInfo(q, "model", &r);
  expect("GetInfo MODEL", r, "ZT40-22-07");
  ql2_free(r);

  ql2_GetInfo(q, "ERRFLAG", &r);
  expect("GetInfo ERRFLAG", r, "OK");
  ql2_free(r);

  /* A conversion error is a failed call with its number and text; the
   * process goes on. */
  if (ql2_SetEnhance(q, ql2_text("AVER"), ql2_text("many"), &r) != 13 || r != NULL ||
      strcmp(ql2_error_text(), "Type mismatch") != 0) {
    fprintf(stderr, "SetEnhance AVER many: error %d \"%s\"\n", ql2_error_number(), ql2_error_text());
    ++failures;
  }

  ql2_destroy(q);
  if (failures == 0) printf("C client: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
