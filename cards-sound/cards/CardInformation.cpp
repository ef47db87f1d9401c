// The card information records: their strings, lists and the sharing between the records of a
// multi-function card. Nothing here reads card memory.
#include "cards-sound/cards/CardInformation.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cards-sound/cards/CardErrors.h"

namespace card_information {

// Stands in for unset text, so the text getters below can hand out a readable string instead of
// null. It is shared static storage and must not be freed.
const char kEmpty[] = "";
CardRecordGoneProc gRecordGoneProc = nullptr;

const char* OrEmpty(const char* text) {
  return text != nullptr ? text : kEmpty;
}

// Bounds-checked access behind the indexed getters. The index stays unsigned for the comparison,
// so a negative number passed by a caller arrives as a huge value and gives null rather than
// reaching the list.
template <typename T>
T* ItemAt(const CList& list, unsigned long index) {
  return index < static_cast<unsigned long>(list.Count()) ? static_cast<T*>(list.At(static_cast<long>(index)))
                                                          : nullptr;
}

// Deletes every record in a list that owns its entries, then empties the list. T must be the type
// the records were created as, since the list holds untyped pointers. The gone hook runs before
// each delete, while the record still exists.
template <typename T>
void DeleteAll(CList& list) {
  for (long i = 0; i < list.Count(); ++i) {
    CardRecordGone(list.At(i));
    delete static_cast<T*>(list.At(i));
  }
  list.RemoveAll();
}

// Zero picks the common memory lists and any other value the attribute memory lists; the const
// methods further down repeat this test.
CList& OtherCondLists(CList& common, CList& attribute, unsigned long which) {
  return which == 0 ? common : attribute;
}

}  // namespace card_information

// Installs the one hook told about records about to be deleted; a later call replaces it, and null
// turns the notices off.
void SetCardRecordGoneProc(CardRecordGoneProc proc) {
  card_information::gRecordGoneProc = proc;
}

void CardRecordGone(const void* record) {
  if (card_information::gRecordGoneProc != nullptr && record != nullptr)
    card_information::gRecordGoneProc(record);
}

// Replaces an owned string with a copy of value. The old text is freed before value is read, so
// value must not point into the field's present text. A null value leaves the field null.
const char* SetString(char*& field, const char* value) {
  delete[] field;
  field = nullptr;
  if (value == nullptr) return nullptr;
  const size_t length = std::strlen(value);
  field = new char[length + 1];
  std::memcpy(field, value, length + 1);
  return field;
}

// A block of version-1 strings: "text" 00 "text" 00 ... FF. The measure never looks at or past max.
const char* SetStringsBlock(char*& field, const char* block, unsigned long max) {
  delete[] field;
  field = nullptr;
  // With nothing to copy the field stays null, as the old block is already gone by now.
  if (block == nullptr || max == 0) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(block);
  unsigned long size = 0;
  unsigned long at = 0;  // where the current string begins
  while (true) {
    unsigned long length = 0;
    while (at + length < max && bytes[at + length] != 0)
      ++length;
    // When this string and its 00 bring the running size to max or beyond, measuring stops. Both
    // branches leave a size above max, which the clamp after the loop cuts back.
    if (size + length + 1 == max) {
      size += length + 2;
      break;
    }
    if (size + length + 1 > max) {
      size = max + 2;
      break;
    }
    const bool endString = at < max && bytes[at] == 0xFF;
    // A string counts its bytes, its 00 and one byte for the closing FF. For "AB" 00 FF with max
    // 10, length is 2, so size becomes 4 and at becomes 3; the FF found there ends the loop, and
    // the copy is four bytes long.
    size += endString ? length + 1 : length + 2;
    at += length + 1;
    if (size >= max || at >= max || bytes[at] == 0xFF) break;
  }
  // Two bytes are the least that can hold the closing 00 FF written at the end, so a max of 1
  // still allocates two.
  size = std::max(std::min(size, max), 2ul);
  unsigned long copied;
  // Copying stops just after the first FF, so bytes beyond the block's end do not get into the
  // copy. A block that opens with FF contributes that byte alone.
  if (bytes[0] == 0xFF) {
    copied = 1;
  } else {
    unsigned long k = std::min(size, max);
    for (unsigned long i = 1; i < max; ++i) {
      if (bytes[i] == 0xFF) {
        k = i + 1;
        break;
      }
    }
    copied = std::min(size, k);
  }
  copied = std::min(copied, max);
  field = new char[size];
  std::memcpy(field, block, copied);
  std::memset(field + copied, 0, size - copied);
  // The copy is closed with 00 FF whatever was copied, so a block cut short at max still ends its
  // last string and the list. A reader can walk it without knowing its size.
  field[size - 1] = static_cast<char>(0xFF);
  field[size - 2] = 0;
  return field;
}

// ----- Devices, packages, functions, configurations -----

TCardDevice::TCardDevice(unsigned long speed, unsigned long size, unsigned long vcc, unsigned char wait,
                         unsigned char attribute, unsigned char writeProtect, unsigned char type,
                         unsigned long address)
    : fBase(address), fSize(size), fAccessTime(speed), fVcc(vcc), fDeviceType(type) {
  fFlags = static_cast<uint8_t>((wait != 0 ? kWaitSignal : 0) | (attribute != 0 ? kAttributeMemory : 0) |
                                (writeProtect != 0 ? kWriteProtectSwitch : 0));
}

TCardPackage::~TCardPackage() {
  delete[] fName;
  delete[] fCPUType;
  delete[] fOSType;
}

const char* TCardPackage::SetName(const char* name) {
  return SetString(fName, name);
}
const char* TCardPackage::SetCPUType(const char* type) {
  return SetString(fCPUType, type);
}
const char* TCardPackage::SetOSType(const char* type) {
  return SetString(fOSType, type);
}
const char* TCardPackage::GetName() const {
  return card_information::OrEmpty(fName);
}
const char* TCardPackage::GetCPUType() const {
  return card_information::OrEmpty(fCPUType);
}
const char* TCardPackage::GetOSType() const {
  return card_information::OrEmpty(fOSType);
}

TCardFunction::~TCardFunction() {
  // The extensions are byte arrays made with new[] in AddFuncExt, so they need delete[] and cannot
  // go through DeleteAll.
  for (long i = 0; i < fExtensions.Count(); ++i)
    delete[] static_cast<unsigned char*>(fExtensions.At(i));
  fExtensions.RemoveAll();
}

const unsigned char* TCardFunction::GetFuncExt(unsigned long index) const {
  return card_information::ItemAt<unsigned char>(fExtensions, index);
}

// Stores a copy as a length byte followed by the data, the form GetFuncExt answers. The length
// must fit in that byte, so longer data is cut: 300 bytes are kept as 255 followed by the first
// 255 of them. If the list cannot take the block, it is freed here and nothing is added.
long TCardFunction::AddFuncExt(unsigned long length, const unsigned char* data) {
  length = std::min(length, 255ul);
  auto* block = new (std::nothrow) unsigned char[length + 1];
  if (block == nullptr) return kCardErrNoMemory;
  block[0] = static_cast<unsigned char>(length);
  if (length > 0) std::memcpy(block + 1, data, length);
  if (fExtensions.Insert(block) != 0) {
    delete[] block;
    return kCardErrNoMemory;
  }
  return 0;
}

// Overwrites the whole object byte by byte, so this record must not gain virtual functions or
// members that own memory. The interface type is the one field whose cleared value is not zero.
void TCardConfiguration::Clear() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  fInterfaceType = 0x70;
}

// ----- The card -----
//
// The Add operations append and answer their argument; when the list cannot grow (no memory) they
// answer null and the caller keeps the record.

long TCardPCMCIA::ClearFields() {
  fSocket = 0xFFFFFFFF;
  fCommonSize = 0;
  fDataStart = 0;
  fConfigurationBase = 0;
  fRegisterMask = 0;
  fManufacturerCode = 0;
  fManufacturerInfo = 0;
  fFunctionCode = 0;
  fSystemInit = 0;
  std::memset(fFunctionExtension, 0, sizeof(fFunctionExtension));
  fNumFunctionExtensions = 0;
  // These counts are separate from the lists, and neither the Add operations nor RemoveFields
  // change them, so they are reset by hand.
  fNumDevices = 0;
  fNumConfigurations = 0;
  fNumPackages = 0;
  fNumUnrecognized = 0;
  fLastConfigurationIndex = 0;
  fV2VendorSpecific[0] = fV2VendorSpecific[1] = 0;
  fManufacturer = fProduct = fV1String3 = fV1String4 = fV2Vendor = fV2Info = nullptr;
  fCISList = nullptr;
  fSelectedCIS = 0;
  fV1Major = 0;
  fV1Minor = 0;
  // Clears the low ten flag bits and keeps the upper six: 0xFC21 becomes 0xFC00.
  fFlags = static_cast<uint16_t>(fFlags & ~0x3FFu);
  return 0;
}

// Frees what the record owns. The four shared strings depend on its role: a lone or primary record
// frees them outright, a function record only those it no longer shares with the primary.
long TCardPCMCIA::RemoveFields() {
  delete[] fV2Vendor;
  delete[] fV2Info;
  fV2Vendor = fV2Info = nullptr;
  card_information::DeleteAll<TCardDevice>(fDevices);
  // These are lists of lists: the devices of each inner list go first, then the inner list itself,
  // and last the outer list is emptied.
  for (CList* lists : {&fCommonOtherCond, &fAttributeOtherCond}) {
    for (long i = 0; i < lists->Count(); ++i) {
      auto* list = static_cast<CList*>(lists->At(i));
      card_information::DeleteAll<TCardDevice>(*list);
      delete list;
    }
    lists->RemoveAll();
  }
  card_information::DeleteAll<TCardConfiguration>(fConfigurations);
  card_information::DeleteAll<TCardPackage>(fPackages);
  card_information::DeleteAll<TCardFunction>(fFunctions);
  char** shared[] = {&fManufacturer, &fProduct, &fV1String3, &fV1String4};
  if (fCISList == nullptr || fCISList->At(0) == this) {
    // The function records go first: they compare their strings with the primary's, still in place.
    if (fCISList != nullptr) {
      fSelectedCIS = 0;
      // Entry 0 is this record, so deletion starts at 1. The list is deleted afterwards because
      // function records find the primary through it.
      for (long i = 1; i < fCISList->Count(); ++i)
        delete static_cast<TCardPCMCIA*>(fCISList->At(i));
      delete fCISList;
      fCISList = nullptr;
    }
    for (char** text : shared) {
      delete[] * text;
      *text = nullptr;
    }
  } else {
    fSelectedCIS = 0;
    auto* primary = static_cast<TCardPCMCIA*>(fCISList->At(0));
    // The order must match that of shared above, as the two arrays are compared index by index.
    char* primaryStrings[] = {primary->fManufacturer, primary->fProduct, primary->fV1String3,
                              primary->fV1String4};
    for (int i = 0; i < 4; ++i) {
      // Compares pointers, not text: an equal pointer means the primary owns the string and will
      // free it.
      if (*shared[i] != primaryStrings[i]) delete[] * shared[i];
      *shared[i] = nullptr;
    }
  }
  return 0;
}

long TCardPCMCIA::Clear() {
  RemoveFields();
  return ClearFields();
}

// Replaces one of the four strings that function records may borrow from the primary. The copy is
// made before anything is freed, so text may be the field's present value. If the primary changes
// from "A" to "C", a function still sharing "A" follows to "C", while one with its own "B" keeps
// it.
const char* TCardPCMCIA::SetSharedString(char* TCardPCMCIA::*field, const char* text) {
  char* old = this->*field;
  char* copy = nullptr;
  SetString(copy, text);
  if (fCISList != nullptr) {
    auto* primary = static_cast<TCardPCMCIA*>(fCISList->At(0));
    if (primary != this) {
      // A function record gets a private copy; its old text is freed only if it was already
      // private.
      if (old != primary->*field) delete[] old;
      this->*field = copy;
      return copy;
    }
    // Sharers are moved to the new copy before the old one is deleted below, otherwise they would
    // be left pointing at freed memory.
    for (long i = 1; i < fCISList->Count(); ++i) {
      auto* function = static_cast<TCardPCMCIA*>(fCISList->At(i));
      if (function->*field == old) function->*field = copy;
    }
  }
  delete[] old;
  this->*field = copy;
  return copy;
}

const char* TCardPCMCIA::SetCardManufacturer(const char* text) {
  return SetSharedString(&TCardPCMCIA::fManufacturer, text);
}
const char* TCardPCMCIA::SetCardProduct(const char* text) {
  return SetSharedString(&TCardPCMCIA::fProduct, text);
}
const char* TCardPCMCIA::SetCardV1String3(const char* text) {
  return SetSharedString(&TCardPCMCIA::fV1String3, text);
}
const char* TCardPCMCIA::SetCardV1String4(const char* text) {
  return SetSharedString(&TCardPCMCIA::fV1String4, text);
}
// The version 2 strings are not shared between records, so plain SetString is enough and
// RemoveFields frees them without comparing.
const char* TCardPCMCIA::SetCardV2Vendor(const char* text) {
  return SetString(fV2Vendor, text);
}
const char* TCardPCMCIA::SetCardV2Info(const char* text) {
  return SetString(fV2Info, text);
}
const char* TCardPCMCIA::GetCardManufacturer() const {
  return card_information::OrEmpty(fManufacturer);
}
const char* TCardPCMCIA::GetCardProduct() const {
  return card_information::OrEmpty(fProduct);
}
const char* TCardPCMCIA::GetCardV1String3() const {
  return card_information::OrEmpty(fV1String3);
}
const char* TCardPCMCIA::GetCardV1String4() const {
  return card_information::OrEmpty(fV1String4);
}
const char* TCardPCMCIA::GetCardV2Vendor() const {
  return card_information::OrEmpty(fV2Vendor);
}
const char* TCardPCMCIA::GetCardV2Info() const {
  return card_information::OrEmpty(fV2Info);
}

TCardDevice* TCardPCMCIA::AddCardDevice(TCardDevice* device) {
  if (device == nullptr || fDevices.Insert(device) != 0) return nullptr;
  return device;
}
TCardPackage* TCardPCMCIA::AddCardPackage(TCardPackage* package) {
  if (package == nullptr || fPackages.Insert(package) != 0) return nullptr;
  return package;
}
TCardConfiguration* TCardPCMCIA::AddCardConfiguration(TCardConfiguration* configuration) {
  if (configuration == nullptr || fConfigurations.Insert(configuration) != 0) return nullptr;
  return configuration;
}
TCardFunction* TCardPCMCIA::AddCardFunction(TCardFunction* function) {
  if (function == nullptr || fFunctions.Insert(function) != 0) return nullptr;
  return function;
}
TCardDevice* TCardPCMCIA::GetCardDevice(unsigned long index) const {
  return card_information::ItemAt<TCardDevice>(fDevices, index);
}
TCardPackage* TCardPCMCIA::GetCardPackage(unsigned long index) const {
  return card_information::ItemAt<TCardPackage>(fPackages, index);
}
TCardConfiguration* TCardPCMCIA::GetCardConfiguration(unsigned long index) const {
  return card_information::ItemAt<TCardConfiguration>(fConfigurations, index);
}
TCardFunction* TCardPCMCIA::GetCardFunction(unsigned long index) const {
  return card_information::ItemAt<TCardFunction>(fFunctions, index);
}

// Answers the new list's index, 0 for the first, or a negative error. That index is what
// AddCardOtherCondDevice expects as its list argument.
long TCardPCMCIA::AddCardOtherCondDeviceList(unsigned long attribute) {
  CList& lists = card_information::OtherCondLists(fCommonOtherCond, fAttributeOtherCond, attribute);
  auto* list = new CList;
  if (lists.Insert(list) != 0) {
    delete list;
    return kCardErrNoMemory;
  }
  return lists.Count() - 1;
}

// On either error the device has not been stored and still belongs to the caller.
long TCardPCMCIA::AddCardOtherCondDevice(unsigned long attribute, unsigned long list, TCardDevice* device) {
  CList& lists = card_information::OtherCondLists(fCommonOtherCond, fAttributeOtherCond, attribute);
  auto* devices = card_information::ItemAt<CList>(lists, list);
  if (devices == nullptr) return kCardErrBadParameter;
  return devices->Insert(device) != 0 ? kCardErrNoMemory : 0;
}

unsigned long TCardPCMCIA::GetNumOfOtherCondDeviceLists(unsigned long attribute) const {
  return static_cast<unsigned long>(attribute == 0 ? fCommonOtherCond.Count() : fAttributeOtherCond.Count());
}

TCardDevice* TCardPCMCIA::GetCardOtherCondDevice(unsigned long attribute, unsigned long list,
                                                 unsigned long index) const {
  const CList& lists = attribute == 0 ? fCommonOtherCond : fAttributeOtherCond;
  auto* devices = card_information::ItemAt<CList>(lists, list);
  return devices != nullptr ? card_information::ItemAt<TCardDevice>(*devices, index) : nullptr;
}

// A card without a list counts as one. The first AddFuncSpecificCIS makes it two, the primary and
// one function.
unsigned long TCardPCMCIA::GetNumOfCISs() const {
  return fCISList == nullptr ? 1 : static_cast<unsigned long>(fCISList->Count());
}

// Without a list every index answers this record. With one, a valid index is also remembered as
// the selection, in this record alone; an index past the end answers null and leaves the selection
// as it was.
TCardPCMCIA* TCardPCMCIA::GetCardCIS(unsigned long index) {
  if (fCISList == nullptr) return this;
  auto* found = card_information::ItemAt<TCardPCMCIA>(*fCISList, index);
  if (found != nullptr) fSelectedCIS = static_cast<uint8_t>(index);
  return found;
}

// Appends a function record, creating the list with this record as entry 0 on first use. Call it
// on the primary: the string pointers are copied from this record, while later ownership checks
// compare with entry 0.
long TCardPCMCIA::AddFuncSpecificCIS() {
  if (fCISList == nullptr) {
    fCISList = new CList;
    if (fCISList->Insert(this) != 0) {
      delete fCISList;
      fCISList = nullptr;
      return kCardErrNoMemory;
    }
  }
  auto* function = new TCardPCMCIA;
  // If this fails, a list just created stays with the primary as its sole entry, so GetNumOfCISs
  // still answers 1.
  if (fCISList->Insert(function) != 0) {
    delete function;
    return kCardErrNoMemory;
  }
  // The masks are 0xFD18 and 0xE7 and do not overlap: the first keeps the new record's own bits,
  // the second takes the primary's.
  constexpr uint16_t kOwnBits = (1u << 3) | (1u << 4) | (1u << 8) | 0xFC00u;
  constexpr uint16_t kPrimaryBits = 0x01 | 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  function->fFlags =
      static_cast<uint16_t>((function->fFlags & kOwnBits) | (fFlags & kPrimaryBits) | kFunctionRecord);
  function->fSocket = fSocket;
  function->fManufacturerCode = fManufacturerCode;
  function->fManufacturerInfo = fManufacturerInfo;
  // Only the pointers are copied; the text remains the primary's until SetSharedString gives the
  // function its own.
  function->fManufacturer = fManufacturer;
  function->fProduct = fProduct;
  function->fV1String3 = fV1String3;
  function->fV1String4 = fV1String4;
  function->fV1Major = fV1Major;
  function->fV1Minor = fV1Minor;
  function->fCISList = fCISList;
  // The new record selects itself: its index is the last in the list, 1 for the first function.
  function->fSelectedCIS = static_cast<uint8_t>(fCISList->Count() - 1);
  return 0;
}
