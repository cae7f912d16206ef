/*
 * Tests the process-wide ClassRegistry that every Registry record joins when it is built. Records
 * are listed in construction order and dropped when destroyed. InitializeClasses calls each
 * record's init callback once, in that order, and CleanupClasses calls cleanup in reverse.
 * CreateObject finds a record by name and runs its factory. Records also report the module that
 * holds them, and ScriptInfo carries the casts between a class and its Object base. The callbacks
 * write to a shared call log that each lifecycle test clears first, and because the registry also
 * holds whatever else the process registered, names are filtered by a test prefix.
 */
#include "hostsdk/class_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostsdk/object.h"
#include "hostsdk/script_info.h"

namespace orvik::hostsdk {
namespace {

// A function-local static, so the callbacks, which take no arguments, can record their calls.
std::vector<std::string>& CallLog() {
  static std::vector<std::string> log;
  return log;
}

bool InitFirst() {
  CallLog().push_back("init first");
  return true;
}
bool InitSecondFails() {
  CallLog().push_back("init second");
  return false;
}
std::int32_t CleanupFirst() {
  CallLog().push_back("cleanup first");
  return 0;
}
// This cleanup returns a different value from the others; the log shows that cleanup still goes on
// to the first record after it.
std::int32_t CleanupSecond() {
  CallLog().push_back("cleanup second");
  return 1;
}
std::int32_t CleanupThird() {
  CallLog().push_back("cleanup third");
  return 0;
}

class Counter : public Object {
 public:
  using Object::Object;
};

// A factory in the form the registry calls; record, value and tags go to the Object constructor,
// so the object can answer them later.
Object* MakeCounter(Registry* record, const ScriptVal& value, const TagList& tags) {
  // The host takes the new object over (into a unique_ptr).
  return std::make_unique<Counter>(record, value, tags).release();
}

// Only the records a test made: the process may hold others.
std::vector<std::string> OwnClassNames(std::string_view prefix) {
  std::vector<std::string> names;
  // Classes() lists records in construction order, which the order test below depends on.
  for (const Registry* record : ClassRegistry::Instance().Classes()) {
    if (record->ClassID().Text().starts_with(prefix)) names.push_back(record->ClassID().Text());
  }
  return names;
}

TEST(ClassRegistryTest, RecordsJoinInConstructionOrderAndLeaveWhenDestroyed) {
  auto first = std::make_unique<Registry>(FuID("Order.First"), TagList{});
  auto second = std::make_unique<Registry>(FuID("Order.Second"), TagList{});
  auto third = std::make_unique<Registry>(FuID("Order.Third"), TagList{});
  EXPECT_EQ(OwnClassNames("Order."),
            (std::vector<std::string>{"Order.First", "Order.Second", "Order.Third"}));
  EXPECT_EQ(ClassRegistry::Instance().Find("Order.Second"), second.get());

  // Destroying a record removes it from the list and from Find at once.
  second.reset();
  EXPECT_EQ(OwnClassNames("Order."), (std::vector<std::string>{"Order.First", "Order.Third"}));
  EXPECT_EQ(ClassRegistry::Instance().Find("Order.Second"), nullptr);
}

TEST(ClassRegistryTest, InitialisationRunsInOrderAndCleanupInReverse) {
  CallLog().clear();
  Registry first(FuID("Life.First"),
                 TagList{{0x60000001, &InitFirst}, {0x60000002, &CleanupFirst}});
  Registry second(FuID("Life.Second"),
                  TagList{{0x60000001, &InitSecondFails}, {0x60000002, &CleanupSecond}});
  // The third record has only a cleanup callback.
  Registry third(FuID("Life.Third"), TagList{{0x60000002, &CleanupThird}});

  ClassRegistry::Instance().InitializeClasses();
  // The second record's failed init does not stop the loop: the third is still reached and marked
  // Initialized.
  EXPECT_EQ(CallLog(), (std::vector<std::string>{"init first", "init second"}));
  EXPECT_EQ(first.State(), ClassState::Initialized);
  EXPECT_EQ(second.State(), ClassState::InitFailed);
  EXPECT_EQ(third.State(), ClassState::Initialized);  // no callback: nothing can fail

  // A second round initialises nothing again.
  CallLog().clear();
  ClassRegistry::Instance().InitializeClasses();
  EXPECT_TRUE(CallLog().empty());

  ClassRegistry::Instance().CleanupClasses();
  // Cleanup runs in reverse, including the record whose init failed and the one that has no init
  // callback.
  EXPECT_EQ(CallLog(),
            (std::vector<std::string>{"cleanup third", "cleanup second", "cleanup first"}));
  EXPECT_EQ(first.State(), ClassState::NotInitialized);

  // Nothing is initialised now, so nothing is cleaned up twice.
  CallLog().clear();
  ClassRegistry::Instance().CleanupClasses();
  EXPECT_TRUE(CallLog().empty());
}

TEST(ClassRegistryTest, TheFactoryMakesInstancesThatKnowTheirRecord) {
  Registry record(FuID("Make.Counter"), TagList{{0x60000000, &MakeCounter}});
  // CreateObject returns an owning pointer; the value type 512 and the tag value 77 come back from
  // the new object.
  const std::unique_ptr<Object> made = ClassRegistry::Instance().CreateObject(
      "Make.Counter", ScriptVal(512), TagList{{0x10000010, 77}});
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<Counter*>(made.get()), nullptr);
  EXPECT_EQ(made->GetRegistry(), &record);
  EXPECT_EQ(made->GetScriptVal().ValueType(), 512);
  EXPECT_EQ(made->GetAttr(0x10000010, -1), 77);
  // An unknown name gives null, and a record without a factory makes nothing.
  EXPECT_EQ(ClassRegistry::Instance().CreateObject("Make.Nobody", ScriptVal(), TagList{}), nullptr);
  Registry noFactory(FuID("Make.NoFactory"), TagList{});
  EXPECT_EQ(noFactory.CreateInstance(ScriptVal(), TagList{}), nullptr);
}

// A static record, as a library's static initialiser builds it.
const Registry kStaticRecord(FuID("Static.Record"), TagList{{0x30000002, "Static Record"}});
// An object whose address lies in this test's module, for comparison with the records' modules.
const int kSomethingInThisModule = 1;

TEST(ClassRegistryTest, ARecordCarriesTheModuleThatHoldsIt) {
  ASSERT_NE(ModuleOf(&kSomethingInThisModule), nullptr);
  EXPECT_EQ(kStaticRecord.Module(), ModuleOf(&kSomethingInThisModule));
  EXPECT_STREQ(kStaticRecord.DisplayName(), "Static Record");
  // A record on the heap is placed by its factory's code.
  Registry heapRecord(FuID("Static.Heap"), TagList{{0x60000000, &MakeCounter}});
  EXPECT_EQ(heapRecord.Module(), ModuleOf(&kSomethingInThisModule));
  // One the caller placed stays where it was put.
  int elsewhere = 0;
  Registry placed(FuID("Static.Placed"), TagList{{0x60000008, static_cast<void*>(&elsewhere)}});
  // When a module pointer is given in the tags, Module() returns it unchanged, even though here it
  // points at an int.
  EXPECT_EQ(placed.Module(), &elsewhere);
}

// Object is the second base here, as on a page; the conversions must move the pointer.
class WindowPart {
 public:
  virtual ~WindowPart() = default;
  int window = 0;
};
// Object comes second, so its subobject is not at the start of the instance; the inequality check
// below depends on that.
class TwoBases : public WindowPart, public Object {
 public:
  TwoBases() : Object(nullptr, ScriptVal(), TagList{}) {}
};
// The cast must go through TwoBases; casting void* straight to Object* would keep the unadjusted
// address.
Object* TwoBasesToObject(void* instance) {
  return instance ? static_cast<Object*>(static_cast<TwoBases*>(instance)) : nullptr;
}
void* TwoBasesFromObject(Object* object) {
  return object ? static_cast<TwoBases*>(object) : nullptr;
}

TEST(ClassRegistryTest, ScriptInfoCarriesTheClassConversions) {
  const ScriptInfo info(1, "TwoBases", "", "", &TwoBasesToObject, &TwoBasesFromObject);
  TwoBases instance;
  Object* object = info.ToObject(&instance);
  EXPECT_EQ(object, static_cast<Object*>(&instance));
  // The address moved, so the conversion really passed through TwoBases.
  EXPECT_NE(static_cast<void*>(object), static_cast<void*>(&instance));
  EXPECT_EQ(info.FromObject(object), &instance);
  EXPECT_EQ(info.ToObject(nullptr), nullptr);
  EXPECT_EQ(info.FromObject(nullptr), nullptr);
  EXPECT_EQ(info.Version(), 1);
  EXPECT_EQ(info.ClassName(), "TwoBases");
}

}  // namespace
}  // namespace orvik::hostsdk
