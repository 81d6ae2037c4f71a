/*
 * Exercises the SAFEARRAY functions and the OleVariant array helpers built on them. The tests
 * cover multi-dimensional indexing with per-dimension lower bounds, deep copying of BSTR elements,
 * the lock that AccessData takes, resizing the last dimension with SafeArrayRedim, refusing bounds
 * whose element count overflows, and byte arrays carried in variants.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"

namespace {

TEST(SafeArray, IndexesEveryDimensionWithItsBounds) {
  // Each bound is {element count, lower bound}, so {3, 1} gives indices 1..3 and {2, -1} gives
  // -1..0.
  const SAFEARRAYBOUND bounds[] = {{3, 1}, {2, -1}};  // 1..3 x -1..0
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  for (LONG i = 1; i <= 3; ++i)
    for (LONG j = -1; j <= 0; ++j) {
      const LONG index[] = {i, j};
      // The value encodes its index so reads can be checked, e.g. {3, 0} stores 30 and {2, -1}
      // stores 19.
      const LONG value = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(a, index, &value), S_OK);
    }
  LONG lo = 0, hi = 0;
  // Dimension numbers here start at 1, so dimension 2 is the second bound; asking for dimension 3
  // of a 2-D array gives DISP_E_BADINDEX.
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(SafeArrayGetUBound(a, 3, &hi), DISP_E_BADINDEX);
  // The first dimension varies fastest.
  EXPECT_EQ(static_cast<LONG*>(a->pvData)[1], 19);
  const LONG outside[] = {4, 0};
  LONG value = 0;
  // Index 4 lies past the first dimension's upper bound of 3, so the read is refused and value is
  // left alone.
  EXPECT_EQ(SafeArrayGetElement(a, outside, &value), DISP_E_BADINDEX);
  const LONG last[] = {3, 0};
  EXPECT_EQ(SafeArrayGetElement(a, last, &value), S_OK);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, OwnsStringsAndVariantsAndRefusesDestroyWhileLocked) {
  // A one-dimensional vector of two BSTRs with lower bound 0.
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
  const LONG index = 1;
  BStr text(u"kept");
  ASSERT_EQ(SafeArrayPutElement(a, &index, text.Get()), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(a, &index, &out), S_OK);
  // Put stored its own copy, and Get returns a further copy the caller owns and must free.
  EXPECT_NE(out, text.Get());
  EXPECT_EQ(BstrView(out), u"kept");
  SysFreeString(out);

  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  // While AccessData's lock is held, Destroy is refused and the array stays usable; UnaccessData
  // releases it.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(a);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  // The copy is deep, so destroying the source leaves the copy's string readable.
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  ASSERT_EQ(SafeArrayGetElement(copy, &index, &out), S_OK);
  EXPECT_EQ(BstrView(out), u"kept");
  SysFreeString(out);
  SafeArrayDestroy(copy);
}

TEST(SafeArray, RedimKeepsElementsOfTheLastDimension) {
  OleVariant list = OleVariant::ArrayOf({1, u"two", 3});
  const SAFEARRAYBOUND shorter{2, 0};
  // Two elements, indices 0..1: the third element, 3, is dropped and "two" survives.
  ASSERT_EQ(SafeArrayRedim(list.parray, &shorter), S_OK);
  EXPECT_EQ(list.ArrayHighBound(), 1);
  EXPECT_EQ(list.ArrayGet(1).ToString(), "two");
  const SAFEARRAYBOUND longer{4, 0};
  ASSERT_EQ(SafeArrayRedim(list.parray, &longer), S_OK);
  // Growing to four adds indices 2 and 3 as empty variants; index 4 lies past the bound and
  // throws.
  EXPECT_TRUE(list.ArrayGet(3).IsEmpty());
  EXPECT_THROW(list.ArrayGet(4), EVariantError);
}

TEST(SafeArray, BoundsWhoseProductWrapsAreRefused) {
  // 2^31 * 2^31 * 4 wraps a 64-bit count to 0: an array without a block, indexed as if it had one.
  const SAFEARRAYBOUND wrapping[] = {{0x80000000u, 0}, {0x80000000u, 0}, {4, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 3, wrapping), nullptr);

  // A zero last dimension makes the total count 0 without any wrap, so creation succeeds.
  const SAFEARRAYBOUND empty[] = {{0x80000000u, 0}, {0x80000000u, 0}, {0, 0}};
  SAFEARRAY* a = SafeArrayCreate(VT_UI1, 3, empty);
  ASSERT_NE(a, nullptr);
  // Setting the last dimension to 4 would wrap the product to 0 again; Redim refuses and leaves
  // that bound at 0.
  EXPECT_EQ(SafeArrayRedim(a, &wrapping[2]), E_OUTOFMEMORY);
  EXPECT_EQ(a->rgsabound[2].cElements, 0u);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, ByteArraysRoundTripThroughVariants) {
  const BYTE bytes[] = {0, 1, 254, 255};
  OleVariant v = OleVariant::FromBytes(bytes, sizeof bytes);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(v.ArrayLowBound(), 0);
  EXPECT_EQ(v.ArrayHighBound(), 3);
  EXPECT_EQ(v.ArrayGet(2).ToInt(), 254);
  EXPECT_EQ(v.ToBytes(), std::vector<BYTE>(bytes, bytes + 4));
  // A null pointer with length 0 gives an empty array, which reads back as an empty vector.
  EXPECT_EQ(OleVariant::FromBytes(nullptr, 0).ToBytes(), std::vector<BYTE>());
  // A scalar variant isn't a byte array, so ToBytes throws.
  EXPECT_THROW(OleVariant(5).ToBytes(), EVariantError);
}

}  // namespace
