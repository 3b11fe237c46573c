// Every target halts on the first sanitizer report and shows where it came
// from; UBSAN_OPTIONS given at run time still override these.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}
