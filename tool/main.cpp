// The veltorscript command-line program. Its start-up (options, the object system, the
// read-eval-print loop) grows here as the subsystems it starts are built.

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}
