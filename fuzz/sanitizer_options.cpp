// Every target halts on a sanitizer report, apart from the suppressed ones;
// UBSAN_OPTIONS given at run time still override these.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" FUZZ_UBSAN_SUPPRESSIONS;
}
