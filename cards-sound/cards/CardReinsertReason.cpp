// The card reinsertion reason: the text the reinsert alert shows while a task waits for a pulled card.
#include "cards-sound/cards/CardReinsertReason.h"

#include <mutex>
#include <string_view>
#include <vector>

#include "base/UnicodeText.h"
#include "interpreter/NumberFormatting.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"

const char kPackageNeedsCardAlertText[] = "The package \"^0\" still needs this card. Please insert it again.";

namespace card_reinsert_reason {

struct SReinsertReason {
  std::mutex lock;
  std::vector<unsigned short> text;  // with its terminating 0; empty when there is none
};

SReinsertReason& ReinsertReason() {
  static SReinsertReason reason;
  return reason;
}

// The ROM's package alert text ("^0" where the name goes), in host order with its 0, or empty when
// the ROM's objects are not loaded.
std::vector<UniChar> RomPackageNeedsCardText() {
  std::vector<UniChar> pattern;
  const long index = ROMMagicPointerIndex("upackneedscardalerttext");
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return pattern;
  const Ref text = gMagicPointerTables[0][index];
  if (!IsString(text)) return pattern;
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(text));
  const long count = Length(text) / static_cast<long>(sizeof(UniChar));
  pattern.assign(characters, characters + count);
  if (pattern.empty() || pattern.back() != 0) pattern.push_back(0);
  return pattern;
}

}  // namespace card_reinsert_reason

void SetCardReinsertReason(const unsigned short* text, unsigned char asAlert) {
  std::vector<unsigned short> reason;
  if (text != nullptr) {
    size_t length = 0;
    while (text[length] != 0)
      ++length;
    std::vector<UniChar> pattern =
        asAlert != 0 ? card_reinsert_reason::RomPackageNeedsCardText() : std::vector<UniChar>();
    if (!pattern.empty()) {
      // Room for both texts and the terminator.
      const size_t most = Ustrlen(pattern.data()) + length;
      reason.assign(most + 1, 0);
      ParamString(reason.data(), static_cast<long>(most), pattern.data(), 1, text);
      reason.resize(Ustrlen(reason.data()));
    } else if (asAlert != 0) {
      const std::string_view alert(kPackageNeedsCardAlertText);
      const size_t mark = alert.find("^0");
      for (size_t k = 0; k < mark; ++k)
        reason.push_back(static_cast<unsigned char>(alert[k]));
      reason.insert(reason.end(), text, text + length);
      for (size_t k = mark + 2; k < alert.size(); ++k)
        reason.push_back(static_cast<unsigned char>(alert[k]));
    } else {
      reason.assign(text, text + length);
    }
    reason.push_back(0);
  }
  card_reinsert_reason::SReinsertReason& kept = card_reinsert_reason::ReinsertReason();
  std::lock_guard<std::mutex> guard(kept.lock);
  kept.text = std::move(reason);
}

const unsigned short* CardReinsertReason() {
  card_reinsert_reason::SReinsertReason& kept = card_reinsert_reason::ReinsertReason();
  std::lock_guard<std::mutex> guard(kept.lock);
  return kept.text.empty() ? nullptr : kept.text.data();
}
