/*
 * Connects the recognizer interface to the domain that hosts a word engine. Most calls fetch the
 * domain, give up quietly when there is none, and pass the request on; `InstallWRecRecognizer`
 * builds the pair and adds the recognizer to the manager's list.
 */
#include "recognition/framework/WRecRecognizer.h"

#include "base/Protocols.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WRecDomain.h"

TWRecDomain* TWRecRecognizer::WRecDomain() {
  // The cast is unchecked, so the recognizer must have been initialized with a `TWRecDomain`, as
  // `InstallWRecRecognizer` does.
  return static_cast<TWRecDomain*>(Domain());
}

long TWRecRecognizer::UnitConfidence(PUnitPublic* unit) {
  auto* pub = dynamic_cast<TUnitPublic*>(unit);
  auto* word = pub != nullptr ? dynamic_cast<TSIUnit*>(pub->fUnit) : nullptr;
  // A unit of another class, or a missing domain, gives 0. That differs from the 2 that the domain
  // answers when its engine throws.
  if (word == nullptr || WRecDomain() == nullptr) return 0;
  return WRecDomain()->UnitConfidence(word);
}

void TWRecRecognizer::Sleep() {
  if (WRecDomain() != nullptr) WRecDomain()->Sleep();
}

void TWRecRecognizer::WakeUp() {
  if (WRecDomain() != nullptr) WRecDomain()->WakeUp();
}

long TWRecRecognizer::ConfigureArea(TRecArea* area, const RefVar& config) {
  if (area == nullptr || WRecDomain() == nullptr || !DomainOn(area, ID())) return 0;
  // The area's block is fetched for this recognizer's ID and travels as a number, which the domain
  // turns back into a Handle.
  if (Handle block = area->GetInfoFor(ID(), true))
    WRecDomain()->ConfigureArea(config, reinterpret_cast<unsigned long>(block));
  // The dictionaries' chains come with the dictionaries; the parameters are set either way.
  area->ParamsAllSet(ID());
  return 0;
}

unsigned long TWRecRecognizer::HandleUnit(PUnitPublic* unit) {
  auto* pub = dynamic_cast<TUnitPublic*>(unit);
  return pub != nullptr ? WordRecognizerHandleUnit(this, pub) : 0;
}

void InstallWRecRecognizer(TRecognitionManager* manager) {
  // The protocol word engines' recognizer comes with their domain; without a registered engine
  // implementation there is nothing to install.
  if (ClassInfoByName("TWRecognizer", nullptr, 0) == nullptr) return;
  if (manager == nullptr || manager->fController == nullptr || manager->fRecognizers == nullptr) return;
  TWRecDomain* domain = TWRecDomain::Make(manager->fController);
  if (domain == nullptr) return;
  auto* recognizer = new TWRecRecognizer;
  recognizer->Init(domain, domain->fUnitType, kRecognizedWordCommand, 0x01, 1);
  recognizer->InitServices(kTextServices, 0);
  if (manager->fRecognizers->AddRecognizer(recognizer) != 0) {
    delete recognizer;
    return;
  }
  // The engine starts asleep, and this comes last because only an added recognizer can be woken
  // through `WakeUp`.
  domain->Sleep();
}
