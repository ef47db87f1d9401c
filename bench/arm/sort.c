/* A heap sort of 200000 pseudo-random words, then a check that they are in order. */
#define COUNT 200000
/* main fills this array, sift turns it into a heap with the largest word first, and each
   extraction swaps that word behind the shrinking heap. */
static unsigned int data[COUNT];

/* Expects both subtrees of start to be heaps already; end is the last index in the heap,
   inclusive. */
static void sift(unsigned int* a, int start, int end) {
  int root = start;
  while (2 * root + 1 <= end) {
    int child = 2 * root + 1;
    if (child + 1 <= end && a[child] < a[child + 1]) child++;
    if (a[root] >= a[child]) return;
    unsigned int t = a[root];
    a[root] = a[child];
    a[child] = t;
    root = child;
  }
}

int main(void) {
  unsigned int seed = 777;
  for (int i = 0; i < COUNT; i++) {
    seed = seed * 1664525u + 1013904223u;
    data[i] = seed;
  }
  /* COUNT / 2 - 1 is the last element with a child; going backwards makes the subtrees heaps
     before their parent is sifted. */
  for (int start = COUNT / 2 - 1; start >= 0; start--)
    sift(data, start, COUNT - 1);
  for (int end = COUNT - 1; end > 0; end--) {
    unsigned int t = data[0];
    data[0] = data[end];
    data[end] = t;
    sift(data, 0, end - 1);
  }
  for (int i = 1; i < COUNT; i++)
    if (data[i - 1] > data[i]) return 1;
  /* Bit 7 keeps a sorted result at 128 or more, distinct from the 1 of a failed check. */
  return (int)(data[COUNT / 2] & 0x7F) | 0x80;
}
