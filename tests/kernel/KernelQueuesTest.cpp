// The kernel's intrusive queues: the double queue against std::list under a seeded random sequence,
// the stack order of the single queue, and the task queue's state bits.
#include "kernel/KernelQueues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <random>
#include <vector>

#include "kernel/Task.h"

namespace {

// The queues find their link by its offset in the element. With a value in front the offset is not
// 0, so mixing up the address of an element with that of its link would show.
struct Element {
  int value = 0;
  TDoubleQItem link;
  void* single = nullptr;
};

constexpr unsigned long kLinkOffset = offsetof(Element, link);

// Reads the queue by Peek and GetNext without removing anything, so it can be called after every
// step.
std::vector<int> Contents(const TDoubleQContainer& queue) {
  std::vector<int> values;
  for (void* each = queue.Peek(); each != nullptr; each = queue.GetNext(each))
    values.push_back(static_cast<Element*>(each)->value);
  return values;
}

TEST(KernelQueuesTest, DoubleQueueMatchesAListUnderRandomOperations) {
  std::mt19937 random(29);
  std::vector<Element> elements(40);
  // Each value equals its index, which lets a number from the model lead back to its element.
  for (int i = 0; i < 40; ++i)
    elements[i].value = i;
  TDoubleQContainer queue(kLinkOffset);
  std::list<int> model;
  for (int step = 0; step < 5000; ++step) {
    Element& element = elements[random() % elements.size()];
    // An element has one link and can be in the queue only once, so the three adding cases skip an
    // element that is already there.
    bool queued = std::find(model.begin(), model.end(), element.value) != model.end();
    switch (random() % 5) {
      case 0:
        if (!queued) {
          queue.Add(&element);
          model.push_back(element.value);
        }
        break;
      case 1:
        if (!queued) {
          queue.AddToFront(&element);
          model.push_front(element.value);
        }
        break;
      case 2:
        if (!queued && !model.empty()) {
          int before = *std::next(model.begin(), static_cast<long>(random() % model.size()));
          // The chosen element is in the queue and the new one is not, so the two always differ.
          queue.AddBefore(&elements[before], &element);
          model.insert(std::find(model.begin(), model.end(), before), element.value);
        }
        break;
      case 3: {
        auto* removed = static_cast<Element*>(queue.Remove());
        // Stops the test on a mismatch, since calling front on an empty list would be undefined.
        ASSERT_EQ(removed == nullptr, model.empty());
        if (removed != nullptr) {
          EXPECT_EQ(removed->value, model.front());
          model.pop_front();
        }
        break;
      }
      case 4:
        // For an element that is not queued the answer must be false and the model's remove does
        // nothing, so both stay as they were.
        EXPECT_EQ(queue.RemoveFromQueue(&element), queued);
        model.remove(element.value);
        break;
    }
    // Comparing after each step makes the reported number name the operation that went wrong.
    ASSERT_EQ(Contents(queue), std::vector<int>(model.begin(), model.end())) << "step " << step;
  }
}

TEST(KernelQueuesTest, RemovingAnElementOfAnotherQueueChangesNeither) {
  Element a, b;
  TDoubleQContainer first(kLinkOffset), second(kLinkOffset);
  first.Add(&a);
  second.Add(&b);
  // The link records its container, so the queue can refuse b although b is validly linked
  // elsewhere.
  EXPECT_FALSE(first.RemoveFromQueue(&b));
  EXPECT_FALSE(first.RemoveFromQueue(nullptr));
  EXPECT_EQ(first.Peek(), &a);
  EXPECT_EQ(second.Peek(), &b);
  EXPECT_EQ(first.GetNext(&b), nullptr);
}

TEST(KernelQueuesTest, AddToFrontOfAnEmptyQueueMakesHeadAndTailOne) {
  Element a, b;
  TDoubleQContainer queue(kLinkOffset);
  queue.AddToFront(&a);
  queue.Add(&b);  // goes after a only when a is also the tail
  EXPECT_EQ(queue.Peek(), &a);
  EXPECT_EQ(queue.GetNext(&a), &b);
  EXPECT_EQ(queue.Remove(), &a);
  EXPECT_EQ(queue.Remove(), &b);
  EXPECT_EQ(queue.Remove(), nullptr);
  // With its container cleared the element is free to be queued again.
  EXPECT_EQ(a.link.fContainer, nullptr);
}

int gDeleted = 0;
// The context must be the pointer given to the queue's constructor. Adding values instead of
// counting calls shows which element was deleted: 5 can only be a, as b would add 7.
void CountDeletion(void* context, char* element) {
  EXPECT_EQ(context, &gDeleted);
  gDeleted += reinterpret_cast<Element*>(element)->value;
}

TEST(KernelQueuesTest, DeleteFromQueueCallsTheProcedureOnlyForItsOwnElements) {
  Element a, b;
  a.value = 5;
  b.value = 7;
  TDoubleQContainer queue(kLinkOffset, CountDeletion, &gDeleted);
  queue.Add(&a);
  EXPECT_FALSE(queue.DeleteFromQueue(&b));
  EXPECT_EQ(gDeleted, 0);
  EXPECT_TRUE(queue.DeleteFromQueue(&a));
  EXPECT_EQ(gDeleted, 5);
  EXPECT_EQ(queue.Peek(), nullptr);
}

TEST(KernelQueuesTest, SingleQueueAnswersInReverseOrder) {
  Element elements[3];
  TSingleQContainer stack;
  stack.Init(offsetof(Element, single));
  for (Element& each : elements)
    stack.Add(&each);
  EXPECT_EQ(stack.Peek(), &elements[2]);
  EXPECT_EQ(stack.GetNext(&elements[2]), &elements[1]);
  EXPECT_EQ(stack.Remove(), &elements[2]);
  EXPECT_EQ(stack.Remove(), &elements[1]);
  EXPECT_EQ(stack.Remove(), &elements[0]);
  EXPECT_EQ(stack.Remove(), nullptr);
}

TEST(KernelQueuesTest, TaskQueueMarksStateAndOwner) {
  TTask tasks[3];
  TTaskContainer owner;
  TTaskQueue queue;
  for (int i = 0; i < 3; ++i) {
    tasks[i].fTaskQId = static_cast<unsigned long>(10 + i);
    queue.Add(&tasks[i], kTaskStateReady, &owner);
    EXPECT_EQ(tasks[i].fState & kTaskStateReady, kTaskStateReady);
    EXPECT_EQ(tasks[i].fContainer, &owner);
  }
  TTask outsider;
  EXPECT_FALSE(queue.RemoveFromQueue(&outsider, kTaskStateReady));
  // The task is in this queue, but the given bit must also be set in its state, otherwise it
  // stays.
  EXPECT_FALSE(queue.RemoveFromQueue(&tasks[1], kTaskStateBlockedOnSemaphore));  // lacks that bit
  EXPECT_EQ(queue.Peek(), &tasks[0]);
  EXPECT_EQ(queue.FindAndRemove(99, kTaskStateReady), nullptr);
  // Found but lacking the bit: answered, left in place.
  EXPECT_EQ(queue.FindAndRemove(12, kTaskStateBlockedOnSemaphore), &tasks[2]);
  // An answer other than null is thus no proof of removal. The container field tells: still the
  // owner here, null for the task removed below.
  EXPECT_EQ(tasks[2].fContainer, &owner);
  EXPECT_EQ(queue.FindAndRemove(11, kTaskStateReady), &tasks[1]);
  EXPECT_EQ(tasks[1].fState, 0u);
  EXPECT_EQ(tasks[1].fContainer, nullptr);
  // Taking the middle task out has kept the order, so the oldest one left comes first.
  EXPECT_EQ(queue.Remove(kTaskStateReady), &tasks[0]);
  EXPECT_TRUE(queue.RemoveFromQueue(&tasks[2], kTaskStateReady));
  EXPECT_EQ(queue.Peek(), nullptr);
  EXPECT_EQ(queue.Remove(kTaskStateReady), nullptr);
}

}  // namespace
