#include "host/cellular/HostCellular.h"

extern "C" {

bool HostCellularStarted() {
  return false;
}
int HostCellularDial(const char*) {
  return 0;
}
int HostCellularAnswer() {
  return 0;
}
int HostCellularHangUp() {
  return 0;
}
int HostCellularSendDigits(const char*) {
  return 0;
}
int HostCellularSetSpeaker(int) {
  return 0;
}
bool HostCellularNextEvent(HostCellularEvent*, int) {
  return false;
}
void HostCellularStatus(HostCellularInfo* info) {
  if (info != nullptr) *info = HostCellularInfo();
}
}
