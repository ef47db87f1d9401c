/* The empty program: qemu-armeb's start-up, subtracted from its times. */
int main(void) {
  return 0;
}
