// The profile item: its folders and file names, the choice it asks for on first need (also from a
// worker thread, through the hidden synchronising window), replacing the profile, renaming it
// after the drive and the interactive search.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <atomic>
#include <thread>

#include "platform/win32/Messages.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/profiles/ProfileTestSupport.h"
#include "tools/profiles/uKsProfileItemImpl.h"

namespace {

using Getter = HRESULT (IKsProfileItem::*)(BSTR*);
using Mapper = HRESULT (IKsProfileItem::*)(BSTR, BSTR*);

// A text member's result; a failure raises with its message.
std::string Get(IKsProfileItem* item, Getter getter) {
  BStr text;
  OleCheck((item->*getter)(&text));
  return text.Utf8();
}

std::string Map(IKsProfileItem* item, Mapper mapper, const std::string& name) {
  BStr text;
  OleCheck((item->*mapper)(BStr::FromUtf8(name), &text));
  return text.Utf8();
}

// Runs `drive` on the next modal dialog, looking for it every 10 ms until the watchdog: a worker
// thread's request reaches the main thread after a while.
void OnNextModalSoon(std::function<void(QDialog&)> drive,
                     QDeadlineTimer deadline = QDeadlineTimer(kWatchdogMs)) {
  QTimer::singleShot(10, [drive = std::move(drive), deadline]() mutable {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (!deadline.hasExpired()) return OnNextModalSoon(std::move(drive), deadline);
      ADD_FAILURE() << "no modal dialog is shown";
      return;
    }
    drive(*dialog);
    if (dialog->isVisible()) dialog->done(-1);
  });
}

// Chooses the profile whose name begins with `name` in the next choose/create window.
void ChooseNext(const QString& name) {
  OnNextModalSoon([name](QDialog& window) {
    EXPECT_EQ(window.windowTitle(), "Choose/create profile");
    auto* edit = Child<QLineEdit>(window, "edName");
    edit->setText(name);
    emit edit->textEdited(name);
    Click(window, "btOk");
  });
}

void CancelNext() {
  OnNextModalSoon([](QDialog& window) { Click(window, "btCancel"); });
}

// Handles the main thread's events until the worker is done.
void WaitFor(const std::atomic<bool>& done) {
  ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); })) << "the worker hangs";
}

class ProfileItem : public ::testing::Test {
 protected:
  void SetUp() override {
    FProfiles = FFixture.Open();
    FUtility = &FProfiles->UtilityFor(FFixture.Family.Get());
    TLoadedProfiles loaded(*FUtility);
    AddProfile(*FUtility, u"ST1000-A", "Fam", 44000);
    AddProfile(*FUtility, u"Vx-A1-B-X1", "Fam", 45000);
  }

  ComPtr<TKsProfileItemImpl> NewItem() {
    return MakeComObject<TKsProfileItemImpl>(FProfiles, *FUtility, FClient.Get());
  }

  ProfileFixture FFixture;
  std::shared_ptr<TProfiles> FProfiles;
  TUTLProfile* FUtility = nullptr;
  ComPtr<TestClient> FClient = MakeComObject<TestClient>();
};

TEST_F(ProfileItem, AsksForTheProfileOnceWhenAMemberNeedsIt) {
  const ComPtr<TKsProfileItemImpl> item = NewItem();
  // Members that need no profile open no window.
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_DirUtility), FFixture.UtilityFolder());
  const std::string elsewhere = "/elsewhere/a.bin";
  EXPECT_EQ(Map(item.Get(), &IKsProfileItem::DataFileToStr, elsewhere), elsewhere);

  ChooseNext("ST1");
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_DirData),
            FFixture.UtilityFolder() + "/Fam/ST1000-A/Data");
  EXPECT_EQ(FClient->Selections, std::vector<bool>{true});
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_Name), "ST1000-A");
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_FamilyDir), "Fam");
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_DirReports),
            FFixture.UtilityFolder() + "/Fam/ST1000-A/Reports");

  // File names in the profile's folders get the profile-relative form, whatever the case.
  std::string upper = FFixture.UtilityFolder() + "/FAM/st1000-a/data/Sector 1.bin";
  EXPECT_EQ(Map(item.Get(), &IKsProfileItem::DataFileToStr, upper),
            "<HDD Profile>/Data/Sector 1.bin");
  EXPECT_EQ(Map(item.Get(), &IKsProfileItem::DefFileToStr, upper), upper);
  EXPECT_EQ(Map(item.Get(), &IKsProfileItem::DataFileToStr, elsewhere), elsewhere);

  // The chosen profile was marked used in the tree; its custom-data key is its own.
  const std::string key = FUtility->Key() + "\\P0";
  EXPECT_NEAR(FFixture.Value(key, "Accessed").ToDouble(), ProfileNow(), 1.0 / 1440);
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_CustomDataSect),
            FFixture.Value(key, "CustomData").ToString());
  const std::string utilityData = Get(item.Get(), &IKsProfileItem::get_UtlCustomDataSect);
  EXPECT_EQ(utilityData, FFixture.Value(FUtility->Key(), "CustomData").ToString());
  EXPECT_TRUE(FFixture.HasNode(utilityData));
  EXPECT_EQ(item->put_Name(BStr(u"ignored")), S_OK);
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_Name), "ST1000-A");
}

TEST_F(ProfileItem, CancellingTheChoiceFailsAndTheNextMemberAsksAgain) {
  const ComPtr<TKsProfileItemImpl> item = NewItem();
  CancelNext();
  EXPECT_EQ(FailureOf([&] { Get(item.Get(), &IKsProfileItem::get_DirDefects); }),
            "HDD profile is not accessible");
  ChooseNext("Vx");
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_DirDefects),
            FFixture.UtilityFolder() + "/Fam/Vx-A1-B-X1/Defects");
}

TEST_F(ProfileItem, WorkerThreadHandsTheChoiceToTheMainThread) {
  const ComPtr<TKsProfileItemImpl> item = NewItem();
  EXPECT_NE(FindWindowA("PrfSyncroWnd_111", nullptr), nullptr);

  // A worker whose first member is cancelled gets the message; the item asks again next time.
  std::atomic<bool> done = false;
  std::string failure, folder;
  CancelNext();
  std::thread cancelled([&] {
    failure = FailureOf([&] { Get(item.Get(), &IKsProfileItem::get_DirReports); });
    done = true;
  });
  WaitFor(done);
  cancelled.join();
  EXPECT_EQ(failure, "HDD profile is not accessible");

  done = false;
  ChooseNext("ST1");
  std::thread chosen([&] {
    folder = Get(item.Get(), &IKsProfileItem::get_DirReports);
    // The profile is known now: no window, no waiting for the main thread.
    folder += "|" + Get(item.Get(), &IKsProfileItem::get_Name);
    done = true;
  });
  WaitFor(done);
  chosen.join();
  EXPECT_EQ(folder, FFixture.UtilityFolder() + "/Fam/ST1000-A/Reports|ST1000-A");
  EXPECT_EQ(FClient->Selections, std::vector<bool>{true});
}

TEST_F(ProfileItem, ReplacingAndRenamingAfterTheDrive) {
  const ComPtr<TKsProfileItemImpl> item = NewItem();
  // Nothing to rename before a profile is chosen.
  EXPECT_EQ(item->ApplyHDDID(), S_OK);

  ChooseNext("ST1");
  OleCheck(item->ReplaceProfile());
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_Name), "ST1000-A");
  EXPECT_EQ(FClient->Selections, (std::vector<bool>{false, true}));

  // Renaming after the drive: another profile has that name already.
  EXPECT_EQ(FailureOf([&] { OleCheck(item->ApplyHDDID()); }),
            "Profile \"Vx-A1-B-X1\" already exists");
  EXPECT_EQ(FClient->Selections, (std::vector<bool>{false, true}));

  FClient->Serial = u"X2";
  const std::string key = FUtility->Key() + "\\P0";
  OleCheck(item->ApplyHDDID());
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_Name), "Vx-A1-B-X2");
  EXPECT_EQ(Get(item.Get(), &IKsProfileItem::get_Directory),
            FFixture.UtilityFolder() + "/Fam/Vx-A1-B-X2");
  EXPECT_TRUE(Exists(FFixture.UtilityFolder() + "/Fam/Vx-A1-B-X2/Data"));
  EXPECT_FALSE(Exists(FFixture.UtilityFolder() + "/Fam/ST1000-A"));
  EXPECT_EQ(FFixture.Value(key, "Root").ToString(), "Vx-A1-B-X2");
  EXPECT_EQ(FFixture.Value(key, "Name").ToWide(), u"Vx-A1-B-X2");
  EXPECT_EQ(FClient->Selections, (std::vector<bool>{false, true, false, true}));
}

TEST_F(ProfileItem, InteractiveSearchGivesTheMatchingFolders) {
  const ComPtr<TKsProfileItemImpl> item = NewItem();
  OnNextModal([](QDialog& search) {
    Child<QLineEdit>(search, "edText")->setText("-a");
    Child<QComboBox>(search, "cbMode")->setCurrentIndex(TProfileSearchParams::smEndsWith);
    Click(search, "btOk");
  });
  ComPtr<IDispatch> found;
  OleCheck(item->FindProfilesInteractive(&found));
  const ComPtr<IVBCollection> folders = found.As<IVBCollection>();
  ASSERT_TRUE(folders);
  LONG count = 0;
  OleCheck(folders->get_Count(&count));
  ASSERT_EQ(count, 1);
  OleVariant first;
  OleCheck(folders->get_Items(0, &first));
  EXPECT_EQ(first.ToString(), FFixture.UtilityFolder() + "/Fam/ST1000-A");
  EXPECT_EQ(FUtility->SearchParams.Text, "-a");  // kept for the next search
  EXPECT_EQ(FUtility->Count(), 0);               // the list was only loaded for the search

  OnNextModal([](QDialog& search) { Click(search, "btCancel"); });
  OleCheck(item->FindProfilesInteractive(&found));
  EXPECT_FALSE(found);
}

}  // namespace
