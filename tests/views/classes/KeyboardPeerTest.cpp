// The US keyboard mapping against xkb-data's US layout read with libxkbcommon: every letter, digit and
// punctuation key gives the same character, unshifted and shifted.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "views/classes/KeyEvents.h"

namespace keyboard_peer_test {

// The offset between evdev codes and the XKB key codes of the evdev rules.
constexpr xkb_keycode_t kEvdevOffset = 8;

// Each key code of the mapping with the evdev code of the same key.
const struct {
  unsigned long code;
  xkb_keycode_t evdev;
} kKeys[] = {
    {0, KEY_A},          {1, KEY_S},      {2, KEY_D},           {3, KEY_F},      {4, KEY_H},
    {5, KEY_G},          {6, KEY_Z},      {7, KEY_X},           {8, KEY_C},      {9, KEY_V},
    {11, KEY_B},         {12, KEY_Q},     {13, KEY_W},          {14, KEY_E},     {15, KEY_R},
    {16, KEY_Y},         {17, KEY_T},     {18, KEY_1},          {19, KEY_2},     {20, KEY_3},
    {21, KEY_4},         {22, KEY_6},     {23, KEY_5},          {24, KEY_EQUAL}, {25, KEY_9},
    {26, KEY_7},         {27, KEY_MINUS}, {28, KEY_8},          {29, KEY_0},     {30, KEY_RIGHTBRACE},
    {31, KEY_O},         {32, KEY_U},     {33, KEY_LEFTBRACE},  {34, KEY_I},     {35, KEY_P},
    {37, KEY_L},         {38, KEY_J},     {39, KEY_APOSTROPHE}, {40, KEY_K},     {41, KEY_SEMICOLON},
    {42, KEY_BACKSLASH}, {43, KEY_COMMA}, {44, KEY_SLASH},      {45, KEY_N},     {46, KEY_M},
    {47, KEY_DOT},       {49, KEY_SPACE}, {50, KEY_GRAVE},
};

std::vector<uint8_t> ReadMapping() {
  std::ifstream file(VELTOR_US_KEYBOARD_MAPPING, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(KeyboardPeer, TheUSMappingGivesTheCharactersOfTheXkbUSLayout) {
  std::vector<uint8_t> bytes = ReadMapping();
  ASSERT_FALSE(bytes.empty()) << VELTOR_US_KEYBOARD_MAPPING;
  TKeyMapping mapping(bytes.data(), bytes.size());
  ASSERT_TRUE(mapping.Valid());

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  ASSERT_NE(context, nullptr);
  xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_NE(keymap, nullptr);
  for (bool shifted : {false, true}) {
    xkb_state* state = xkb_state_new(keymap);
    if (shifted) xkb_state_update_key(state, KEY_LEFTSHIFT + kEvdevOffset, XKB_KEY_DOWN);
    const unsigned long modifiers = shifted ? 2 : 0;
    for (const auto& key : kKeys) {
      uint32_t expected = xkb_state_key_get_utf32(state, key.evdev + kEvdevOffset);
      int64_t dead = 0;
      EXPECT_EQ(TranslateKeyWith(mapping, key.code, true, modifiers, dead), expected)
          << "key code " << key.code << (shifted ? " shifted" : "");
    }
    xkb_state_unref(state);
  }
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
}

}  // namespace keyboard_peer_test
