// The tone codec. The description is read anew at every `Produce`, so a description changed between
// calls takes effect at once; the voices' phases and envelopes run on until `Reset`.
//
// Tone description, big-endian:
//
//   +0   2  version, 1
//   +2   2  algorithm, 0..4: how consecutive voices form one instrument
//   +4   2  (not read)
//   +6   2  repeat count: times the whole pattern plays again after the first
//   +8   2  voice count N (only the first 12, and only records that lie inside the description)
//   +10  20 x N voice records:
//        +0  4  frequency, 16.16 Hz
//        +4  2  level: sustain level (a carrier's amplitude, a modulator's peak deviation in degrees)
//        +6  2  delay, ms          +8  2  attack, ms       +10  2  decay, ms
//        +12 2  sustain, ms        +14 2  release, ms      +16  2  peak level
//        +18 2  tail, ms (silence counted into the pattern length)
#include "cards-sound/sound/DTMFCodec.h"

#include <algorithm>
#include <cstring>

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"
#include "graphics/BigEndian.h"
#include "kernel/Boot.h"

// constinit makes the compiler build this record, so it is usable before any static constructor
// has run.
constinit const TClassInfo TDTMFCodec::kClassInfo =
    MakeClassInfo<TDTMFCodec>("TDTMFCodec", kSoundCodecInterface);

// Entry i is the sine of i / 8 degrees, scaled by 2^30: entry 240 (30 degrees) is 536870912, or
// 0.5. The last entry, for 90 degrees itself, is exactly 1.0, so the peak can be read without
// reflection.
const int32_t quarterSineWaveTable[kQuarterSineEntries] = {
    0,          2342539,    4685068,    7027574,    9370046,    11712474,   14054846,   16397151,
    18739379,   21081517,   23423554,   25765481,   28107284,   30448954,   32790479,   35131848,
    37473049,   39814072,   42154906,   44495539,   46835961,   49176159,   51516123,   53855842,
    56195305,   58534500,   60873417,   63212044,   65550370,   67888384,   70226075,   72563432,
    74900443,   77237098,   79573385,   81909294,   84244813,   86579930,   88914636,   91248918,
    93582766,   95916169,   98249115,   100581593,  102913593,  105245103,  107576112,  109906609,
    112236583,  114566022,  116894917,  119223255,  121551025,  123878217,  126204820,  128530821,
    130856211,  133180978,  135505111,  137828600,  140151432,  142473597,  144795084,  147115882,
    149435979,  151755366,  154074030,  156391960,  158709147,  161025578,  163341242,  165656129,
    167970228,  170283527,  172596016,  174907683,  177218517,  179528509,  181837645,  184145916,
    186453311,  188759818,  191065427,  193370126,  195673906,  197976753,  200278659,  202579611,
    204879599,  207178612,  209476638,  211773668,  214069690,  216364692,  218658665,  220951598,
    223243478,  225534296,  227824041,  230112701,  232400266,  234686725,  236972066,  239256280,
    241539355,  243821281,  246102046,  248381639,  250660051,  252937269,  255213284,  257488083,
    259761657,  262033995,  264305086,  266574918,  268843482,  271110766,  273376760,  275641453,
    277904834,  280166892,  282427616,  284686996,  286945021,  289201681,  291456964,  293710859,
    295963357,  298214446,  300464116,  302712356,  304959154,  307204502,  309448387,  311690799,
    313931728,  316171162,  318409092,  320645506,  322880394,  325113745,  327345549,  329575794,
    331804471,  334031569,  336257077,  338480984,  340703281,  342923955,  345142998,  347360398,
    349576144,  351790227,  354002635,  356213358,  358422386,  360629708,  362835313,  365039192,
    367241333,  369441726,  371640360,  373837226,  376032312,  378225609,  380417105,  382606791,
    384794656,  386980689,  389164880,  391347219,  393527696,  395706299,  397883019,  400057845,
    402230767,  404401774,  406570857,  408738005,  410903207,  413066453,  415227733,  417387037,
    419544355,  421699675,  423852988,  426004284,  428153553,  430300783,  432445965,  434589089,
    436730145,  438869122,  441006010,  443140799,  445273479,  447404039,  449532470,  451658762,
    453782903,  455904885,  458024697,  460142329,  462257770,  464371012,  466482043,  468590854,
    470697435,  472801775,  474903865,  477003695,  479101254,  481196533,  483289521,  485380209,
    487468587,  489554645,  491638373,  493719760,  495798798,  497875476,  499949784,  502021713,
    504091252,  506158392,  508223123,  510285435,  512345318,  514402762,  516457758,  518510296,
    520560366,  522607958,  524653063,  526695671,  528735772,  530773356,  532808414,  534840936,
    536870912,  538898333,  540923189,  542945470,  544965168,  546982271,  548996771,  551008658,
    553017922,  555024554,  557028544,  559029884,  561028562,  563024570,  565017898,  567008537,
    568996477,  570981709,  572964224,  574944011,  576921062,  578895366,  580866916,  582835700,
    584801711,  586764938,  588725372,  590683005,  592637825,  594589825,  596538995,  598485326,
    600428808,  602369432,  604307190,  606242071,  608174066,  610103167,  612029364,  613952647,
    615873009,  617790439,  619704929,  621616469,  623525051,  625430665,  627333302,  629232953,
    631129609,  633023261,  634913900,  636801518,  638686104,  640567650,  642446148,  644321588,
    646193961,  648063258,  649929471,  651792590,  653652607,  655509513,  657363299,  659213956,
    661061475,  662905849,  664747066,  666585120,  668420001,  670251701,  672080211,  673905521,
    675727625,  677546511,  679362174,  681174602,  682983788,  684789724,  686592400,  688391809,
    690187940,  691980787,  693770340,  695556592,  697339532,  699119153,  700895447,  702668405,
    704438018,  706204279,  707967178,  709726708,  711482859,  713235624,  714984995,  716730962,
    718473518,  720212654,  721948362,  723680634,  725409462,  727134837,  728856751,  730575196,
    732290163,  734001645,  735709634,  737414121,  739115098,  740812557,  742506490,  744196889,
    745883746,  747567053,  749246801,  750922984,  752595592,  754264618,  755930054,  757591893,
    759250125,  760904744,  762555741,  764203108,  765846838,  767486923,  769123355,  770756127,
    772385229,  774010656,  775632398,  777250449,  778864800,  780475444,  782082374,  783685581,
    785285058,  786880797,  788472791,  790061032,  791645512,  793226225,  794803162,  796376317,
    797945680,  799511246,  801073007,  802630954,  804185082,  805735381,  807281846,  808824469,
    810363241,  811898157,  813429208,  814956388,  816479688,  817999103,  819514624,  821026245,
    822533958,  824037755,  825537631,  827033578,  828525588,  830013654,  831497770,  832977928,
    834454122,  835926344,  837394587,  838858845,  840319110,  841775375,  843227634,  844675879,
    846120104,  847560302,  848996465,  850428588,  851856663,  853280683,  854700642,  856116533,
    857528349,  858936084,  860339730,  861739282,  863134732,  864526073,  865913300,  867296406,
    868675383,  870050226,  871420928,  872787482,  874149882,  875508121,  876862193,  878212092,
    879557810,  880899342,  882236682,  883569822,  884898757,  886223480,  887543985,  888860265,
    890172315,  891480128,  892783698,  894083019,  895378084,  896668887,  897955422,  899237684,
    900515665,  901789361,  903058764,  904323869,  905584669,  906841160,  908093334,  909341186,
    910584710,  911823899,  913058749,  914289253,  915515405,  916737200,  917954631,  919167694,
    920376381,  921580688,  922780608,  923976136,  925167266,  926353993,  927536311,  928714214,
    929887697,  931056753,  932221379,  933381567,  934537312,  935688610,  936835454,  937977839,
    939115760,  940249210,  941378186,  942502681,  943622690,  944738207,  945849228,  946955747,
    948057759,  949155258,  950248240,  951336699,  952420630,  953500028,  954574887,  955645203,
    956710970,  957772184,  958828839,  959880931,  960928454,  961971403,  963009773,  964043560,
    965072759,  966097364,  967117370,  968132774,  969143570,  970149752,  971151318,  972148261,
    973140576,  974128260,  975111308,  976089714,  977063475,  978032585,  978997040,  979956835,
    980911966,  981862428,  982808217,  983749328,  984685757,  985617499,  986544550,  987466905,
    988384560,  989297511,  990205753,  991109283,  992008094,  992902185,  993791549,  994676183,
    995556083,  996431245,  997301663,  998167335,  999028257,  999884423,  1000735830, 1001582473,
    1002424350, 1003261455, 1004093786, 1004921337, 1005744105, 1006562086, 1007375276, 1008183672,
    1008987269, 1009786063, 1010580051, 1011369230, 1012153594, 1012933141, 1013707867, 1014477768,
    1015242840, 1016003080, 1016758484, 1017509049, 1018254771, 1018995647, 1019731672, 1020462844,
    1021189159, 1021910613, 1022627203, 1023338926, 1024045778, 1024747756, 1025444857, 1026137077,
    1026824413, 1027506862, 1028184420, 1028857084, 1029524851, 1030187718, 1030845682, 1031498739,
    1032146887, 1032790122, 1033428441, 1034061842, 1034690320, 1035313875, 1035932501, 1036546197,
    1037154959, 1037758784, 1038357670, 1038951614, 1039540613, 1040124664, 1040703765, 1041277912,
    1041847103, 1042411335, 1042970606, 1043524912, 1044074252, 1044618622, 1045158020, 1045692444,
    1046221891, 1046746358, 1047265842, 1047780342, 1048289855, 1048794379, 1049293911, 1049788448,
    1050277989, 1050762531, 1051242071, 1051716608, 1052186140, 1052650663, 1053110176, 1053564676,
    1054014162, 1054458632, 1054898082, 1055332511, 1055761918, 1056186299, 1056605654, 1057019979,
    1057429273, 1057833534, 1058232761, 1058626950, 1059016101, 1059400211, 1059779279, 1060153303,
    1060522280, 1060886210, 1061245091, 1061598920, 1061947697, 1062291419, 1062630085, 1062963693,
    1063292242, 1063615730, 1063934156, 1064247518, 1064555814, 1064859043, 1065157204, 1065450295,
    1065738315, 1066021263, 1066299136, 1066571935, 1066839657, 1067102301, 1067359866, 1067612351,
    1067859754, 1068102075, 1068339312, 1068571464, 1068798530, 1069020509, 1069237399, 1069449201,
    1069655912, 1069857532, 1070054060, 1070245495, 1070431836, 1070613082, 1070789233, 1070960287,
    1071126243, 1071287101, 1071442860, 1071593520, 1071739079, 1071879537, 1072014893, 1072145147,
    1072270298, 1072390345, 1072505288, 1072615127, 1072719860, 1072819487, 1072914008, 1073003422,
    1073087729, 1073166929, 1073241021, 1073310005, 1073373879, 1073432646, 1073486303, 1073534850,
    1073578288, 1073616616, 1073649834, 1073677942, 1073700939, 1073718826, 1073731603, 1073739269,
    1073741824,
};

namespace {

constexpr long kToneVersion = 1;
constexpr long kMaxAlgorithm = 4;
// Indexed by algorithm. Each size divides 12, so a full set of voices splits into whole
// instruments.
constexpr long kVoicesPerInstrument[kMaxAlgorithm + 1] = {1, 2, 3, 3, 4};
// Angles are 16.16 degrees, and a full circle in that form still fits well inside 32 bits.
constexpr int32_t kFullCircle = 360 << 16;
constexpr int32_t kEighthsPerCircle = 360 * 8;
constexpr int32_t kEighthsPerQuadrant = 90 * 8;
// The kernel's processor type of this system, on which the interpolating sine is used.
constexpr unsigned long kInterpolatingCPUType = 3;

// Arithmetic of the synthesiser wraps in 32 bits, as the handheld's did.
int32_t Wrap(int64_t value) {
  // Going through the unsigned types keeps the low 32 bits: 2147483648 becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The description's fields: unsigned 16-bit and signed 32-bit numbers.
uint16_t Big16(const uint8_t* p) {
  return static_cast<uint16_t>(ReadBig16(p));
}

int32_t Big32(const uint8_t* p) {
  return static_cast<int32_t>(ReadBig32(p));
}

// The 16.16 value whose integer part is a signed 16-bit field.
Fixed LevelFromField(uint16_t field) {
  // The field is made signed first: 0x0064 gives 100.0, and 0xFFFF gives -1.0 rather than 65535.0.
  return Wrap(int64_t{static_cast<int16_t>(field)} * 65536);
}

// The table entry for an angle in eighths of a degree (0..2880), reflected into its quadrant with its
// sign; the quadrants end after 90, 180 and 270 degrees' own entries.
int32_t SignedEntry(int32_t eighths) {
  // The interpolating sine asks for the entry after 2879, and this brings that 2880 back to 0.
  eighths %= kEighthsPerCircle;
  if (eighths <= kEighthsPerQuadrant) return quarterSineWaveTable[eighths];
  // The falling half of the positive arch is read backwards: 150 degrees is 1200 eighths, 1440 -
  // 1200 = 240, giving +0.5.
  if (eighths <= 2 * kEighthsPerQuadrant) return quarterSineWaveTable[2 * kEighthsPerQuadrant - eighths];
  // 210 degrees is 1680 eighths, 1680 - 1440 = 240, giving -0.5. The last quadrant mirrors this:
  // 330 degrees is 2640, and 2880 - 2640 is 240 again.
  if (eighths <= 3 * kEighthsPerQuadrant) return -quarterSineWaveTable[eighths - 2 * kEighthsPerQuadrant];
  return -quarterSineWaveTable[kEighthsPerCircle - eighths];
}

// The remainder takes the sign of the angle, so negative results are lifted by one circle: -90
// degrees becomes 270. The result is at least 0 and below 360 degrees, as the table lookup
// requires.
int32_t ReduceAngle(Fixed angle) {
  int32_t reduced = angle % kFullCircle;
  return reduced < 0 ? reduced + kFullCircle : reduced;
}

// Goes from a scale of 2^30 to 16.16, a shift of 14 bits. Adding 8192, half of the last place
// kept, rounds to nearest; 2^30 becomes 65536.
Fixed EntryToFixed(int64_t entry) {
  return static_cast<Fixed>((entry + 8192) >> 14);
}

}  // namespace

// One eighth of a degree is 8192 in 16.16, hence the shift by 13. The angle is cut down to its
// eighth: 30.1 degrees reads the entry for 30.0.
Fixed SinTable(Fixed angle) {
  return EntryToFixed(SignedEntry(ReduceAngle(angle) >> 13));
}

// Reads the entries on both sides of the angle and adds the share of their difference that lies
// below it. This is closer than SinTable at the cost of a second lookup and a multiplication.
Fixed SinTableInterp(Fixed angle) {
  int32_t reduced = ReduceAngle(angle);
  int32_t eighths = reduced >> 13;
  int32_t low = SignedEntry(eighths);
  int32_t high = SignedEntry(eighths + 1);
  // The 13 bits below an eighth become a fraction with 30 bits after the point: halfway, 0x1000,
  // becomes 2^29, or 0.5. The largest value stays below 1.0, so the shift cannot overflow.
  Fract fraction = (reduced & 0x1FFF) << 17;
  return EntryToFixed(int64_t{low} + FractMultiply(Wrap(int64_t{high} - low), fraction));
}

// Binds the block whose description, rate and sample size Produce uses, and puts the pattern back
// to its start. Only phase and envelope need clearing in the voices, as PrepareVoices fills in or
// clears the other fields before each use.
long TDTMFCodec::Reset(CodecBlock* block) {
  fBound.Bind(block);
  fCounter = 0;
  fPatternLength = 0;
  fLoopCount = 0;
  fDone = false;
  for (SVoice& voice : fVoices) {
    voice.phase = 0;
    voice.envelope = 0;
  }
  return 0;
}

// Turns the voice records into sample positions, slopes and phase steps. It runs at the start of
// Produce and leaves the phase and envelope of the described voices alone, so a tone continues
// without a jump from one buffer to the next.
void TDTMFCodec::PrepareVoices(const uint8_t* description, long count) {
  // Rounded to a whole number of samples, so durations are approximate: 22050 Hz gives 22.05,
  // hence 22, and 100 ms lasts 2200 samples.
  long samplesPerMs = (int64_t{FixedDivide(static_cast<Fixed>(fBound.rate), 1000 << 16)} + 0x8000) >> 16;
  for (long v = 0; v < count; ++v) {
    const uint8_t* record = description + kToneHeaderBytes + v * kToneVoiceBytes;
    SVoice& voice = fVoices[v];
    voice.frequency = Big32(record);
    // The durations are summed into end points counted from the pattern's start. Lengths of 10, 5,
    // 20, 100, 50 and 30 ms give 10, 15, 35, 135, 185 and 215 ms; at 22 samples per ms, t1 to t6
    // are 220, 330, 770, 2970, 4070 and 4730.
    long delay = Big16(record + 6);
    long attack = delay + Big16(record + 8);
    long decay = attack + Big16(record + 10);
    long sustain = decay + Big16(record + 12);
    long release = sustain + Big16(record + 14);
    long tail = release + Big16(record + 18);
    voice.t1 = delay * samplesPerMs;
    voice.t2 = attack * samplesPerMs;
    voice.t3 = decay * samplesPerMs;
    voice.t4 = sustain * samplesPerMs;
    voice.t5 = release * samplesPerMs;
    voice.t6 = tail * samplesPerMs;
    voice.level = LevelFromField(Big16(record + 4));
    // The peak is raised to the sustain level if it is lower, so the decay has nothing to climb:
    // level 80 with peak 50 is treated as peak 80.
    voice.peak = std::max(voice.level, LevelFromField(Big16(record + 16)));
    // Slopes are 16.16 amounts per sample: a peak of 100.0 reached over 110 samples adds about
    // 0.909 each time.
    voice.attackSlope = FixedDivide(voice.peak, Wrap((voice.t2 - voice.t1) * 65536));
    voice.decaySlope =
        FixedDivide(Wrap(int64_t{voice.peak} - voice.level), Wrap((voice.t3 - voice.t2) * 65536));
    voice.releaseSlope = FixedDivide(voice.level, Wrap((voice.t5 - voice.t4) * 65536));
    // The phase step in degrees per sample: 441 Hz at 22050 Hz gives 441 * 360 / 22050 = 7.2.
    // Multiplying and dividing go in one operation because the product, 158760, would not fit in
    // 16.16.
    voice.increment = FixedMultiplyDivide(voice.frequency, 360 << 16, static_cast<int32_t>(fBound.rate));
    // The pattern lasts as long as its longest voice, tail included. The length only grows here;
    // Reset sets it back to 0.
    fPatternLength = std::max(fPatternLength, voice.t6);
  }
  // Voices without a record are cleared completely, because the last instrument may be incomplete.
  // With algorithm 4 and five voices, the second instrument also reads voices 5 to 7, whose zero
  // envelopes then add nothing.
  for (long v = count; v < kToneVoiceCount; ++v)
    fVoices[v] = SVoice{};
}

// Moves one voice's envelope on by one sample, where n is the sample's number in the pattern,
// counted from 1. The tests are not exclusive and their order matters: at n == t1 the envelope is
// cleared and then raised once, and at n == t3 the last decay step is overwritten by the sustain
// level.
void TDTMFCodec::UpdateEnvelope(SVoice& voice, long n) {
  Fixed e = voice.envelope;
  if (n <= voice.t1) e = 0;
  if (voice.t1 <= n && n <= voice.t2) e = Wrap(int64_t{e} + voice.attackSlope);
  if (voice.t2 <= n && n <= voice.t3) e = Wrap(int64_t{e} - voice.decaySlope);
  if (voice.t3 <= n && n <= voice.t4) e = voice.level;
  // A voice with no release time skips both the release and the cut to zero, so its envelope stays
  // as it is after t4, through the tail too.
  if (voice.t4 != voice.t5) {
    if (voice.t4 < n && n <= voice.t5) e = Wrap(int64_t{e} - voice.releaseSlope);
    if (n > voice.t5) e = 0;
  }
  // Rounded slopes can step slightly past zero, and a negative envelope would turn the wave over,
  // so it stops at 0.
  voice.envelope = e < 0 ? 0 : e;
}

// Synthesises *size bytes of 16-bit samples. *consumed stays 0, since the description is read but
// never used up. For every sample each instrument adds its carrier to the sum, then its phases and
// envelopes move on, and last the pattern counter decides about repeating or ending. On an error
// both counts are 0.
long TDTMFCodec::Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) {
  // Only whole samples are written: room for 1025 bytes yields 1024.
  unsigned long room = *size & ~1UL;
  *size = 0;
  *consumed = 0;
  // The pointer and the size are checked before the version, because reading the version touches
  // the description.
  if (fBound.data == nullptr || fBound.size < kToneHeaderBytes || Big16(fBound.data) != kToneVersion)
    return kSoundErrNoData;
  long algorithm = Big16(fBound.data + 2);
  fRepeatCount = Big16(fBound.data + 6);
  // Only the records that lie inside the description are read.
  long voices = std::min<long>(
      {Big16(fBound.data + 8), kToneVoiceCount, (fBound.size - kToneHeaderBytes) / kToneVoiceBytes});
  PrepareVoices(fBound.data, voices);
  auto* out = static_cast<uint8_t*>(buffer);
  unsigned long samples = room / 2;
  // This must come before the table lookup below, which has entries for algorithms 0 to 4 only.
  if (algorithm > kMaxAlgorithm) {
    // No algorithm of that number: the buffer is reported produced, so it is written as silence.
    if (room > 0) std::memset(out, 0, room);
  } else {
    long perInstrument = kVoicesPerInstrument[algorithm];
    Fixed (*sine)(Fixed) = gMainCPUType == kInterpolatingCPUType ? SinTableInterp : SinTable;
    // A modulator's swing in degrees: the whole part of its envelope times the sine. An envelope
    // of 90.0 at a sine of 0.5 shifts the phase it acts on by 45 degrees.
    auto deviation = [sine](const SVoice& voice, Fixed angle) {
      return Wrap(int64_t{voice.envelope >> 16} * sine(angle));
    };
    for (unsigned long s = 0; s < samples; ++s) {
      long n = fCounter + 1;
      int32_t sum = 0;
      // The first voice of each group is the carrier, the only one heard directly; the others just
      // bend its phase.
      for (long first = 0; first < voices; first += perInstrument) {
        SVoice* v = fVoices + first;
        Fixed angle = v[0].phase;
        switch (algorithm) {
          case 1:
            angle = Wrap(int64_t{angle} + deviation(v[1], v[1].phase));
            break;
          case 2:
            // Two modulators side by side: both act on the carrier and their swings add up.
            angle = Wrap(int64_t{angle} + deviation(v[1], v[1].phase) + deviation(v[2], v[2].phase));
            break;
          case 3:
            // Two modulators in a row: the third voice bends the second, and the bent second voice
            // bends the carrier.
            angle = Wrap(int64_t{angle} +
                         deviation(v[1], Wrap(int64_t{v[1].phase} + deviation(v[2], v[2].phase))));
            break;
          case 4: {
            // A chain of four, worked out from its far end: the fourth voice bends the third, that
            // one the second, and the second the carrier.
            Fixed third = Wrap(int64_t{v[2].phase} + deviation(v[3], v[3].phase));
            Fixed second = Wrap(int64_t{v[1].phase} + deviation(v[2], third));
            angle = Wrap(int64_t{angle} + deviation(v[1], second));
            break;
          }
          // Algorithm 0 lands here: each voice is a plain sine at its own phase.
          default:
            break;
        }
        // The whole part of the envelope times a 16.16 sine gives a 16.16 sample value: 100 at a
        // sine of 0.5 adds 50.0. The sum wraps and is not clipped, so the levels must fit
        // together: 20000 + 20000 comes out as -25536.
        sum = Wrap(int64_t{sum} + int64_t{static_cast<int16_t>(v[0].envelope >> 16)} * sine(angle));
        // Phases and envelopes advance only after the whole instrument has been computed, so its
        // voices are all read at the same instant. A sample therefore uses the envelope left by
        // the one before, and the first after Reset is silent.
        for (long k = 0; k < perInstrument; ++k) {
          v[k].phase = Wrap(int64_t{v[k].phase} + v[k].increment);
          // One subtraction is enough as long as the step is no larger than a circle, that is,
          // while the frequency does not exceed the sample rate. A phase of exactly 360 degrees
          // may stay, since ReduceAngle takes it as 0.
          if (v[k].phase > kFullCircle) v[k].phase -= kFullCircle;
          UpdateEnvelope(v[k], n);
        }
      }
      fCounter = n;
      // The pattern ends once n has passed its length. A repeat count of 2 gives three passes in
      // all. Only the counter restarts: phases run on, and the envelopes find their way back from
      // the new n.
      if (fPatternLength < n) {
        if (fLoopCount < fRepeatCount) {
          ++fLoopCount;
          fCounter = 0;
        } else {
          // The loop does not stop here. The rest of the buffer is still synthesised, so the
          // caller gets the full size it asked for.
          fDone = true;
        }
      }
      // Adds half a unit before dropping the fraction, which rounds to the nearest whole sample:
      // 50.5 becomes 51.
      int32_t sample = Wrap(int64_t{sum} + 32768) >> 16;
      // The high byte goes first whatever the processor's own byte order is.
      out[2 * s] = static_cast<uint8_t>(sample >> 8);
      out[2 * s + 1] = static_cast<uint8_t>(sample);
    }
  }
  *size = room;
  // Describes the samples just written to the caller. The encoding is fixed by the synthesis,
  // while the sample size and rate are those bound by Reset.
  block->bitsPerSample = fBound.bits;
  block->encoding = kSoundEncodingLin16;
  block->rate = fBound.rate;
  return 0;
}

// Tones can only be produced, so recorded data is refused: nothing is taken, nothing is made, and
// both counts are set to 0.
long TDTMFCodec::Consume(const void*, unsigned long* size, unsigned long* produced, const CodecBlock*) {
  *size = 0;
  *produced = 0;
  return kSoundErrNoData;
}
