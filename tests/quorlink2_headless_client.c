/* A C client of libQuorlink2.so whose environment names a display that
 * cannot be opened (the caller sees to it). The library must answer as
 * without a display: window members end as if Exit were pressed, prompts
 * are answered unattended on standard error, and the process goes on to its
 * own end. The instrument's port number is the first argument. Exit status
 * 0 when every answer is the unattended one. */

#include <stdio.h>
#include <string.h>

#include "automation/quorlink2_c.h"

static int failures = 0;

static void expect(const char* what, int error, char* got, const char* want) {
  if (error != 0 || !got || strcmp(got, want) != 0) {
    fprintf(stderr, "%s: error %d, got \"%s\", want \"%s\"\n", what, error, got ? got : "(null)", want);
    ++failures;
  }
  ql2_free(got);
}

int main(int argc, char** argv) {
  const char* port = argc > 1 ? argv[1] : "3";
  ql2_object* q = ql2_create();
  char* r = NULL;
  int e;
  if (!q) return 2;

  e = ql2_FND(q, &r);
  expect("FND", e, r, port);

  r = NULL;
  e = ql2_SetFreqPlan(q, ql2_text("3"), ql2_text("149.85"), ql2_text("21"), ql2_text("0"), &r);
  expect("SetFreqPlan", e, r, "OK");

  /* A prompt: connect the standard, answered OK, then measured. */
  r = NULL;
  e = ql2_MeasCal(q, "S11", "OPEN", &r);
  expect("MeasCal S11 OPEN", e, r, "OK");

  /* Windows: the load step, then Exit. */
  r = NULL;
  e = ql2_SelectSaveMeas(q, &r);
  expect("SelectSaveMeas", e, r, "");
  r = NULL;
  e = ql2_SelectP1dB(q, &r);
  expect("SelectP1dB", e, r, "");
  r = NULL;
  e = ql2_InsDiag(q, &r);
  expect("InsDiag", e, r, "Tests not performed");
  r = NULL;
  e = ql2_SelectCal(q, "?", &r);
  expect("SelectCal ?", e, r, "OK");

  ql2_destroy(q);
  if (failures == 0) printf("headless C client: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
