// winsim's SAFEARRAYs of several dimensions: bounds by dimension, the leftmost index varying fastest.
#include <gtest/gtest.h>

#include "winsim/control.h"
#include "winsim/control_com.h"
#include "winsim/windows.h"

// Fills a two-dimensional array through SafeArrayPutElement, then reads its raw memory to prove
// the storage order. Dimensions are numbered from 1, so asking for a third is refused, as is an
// index outside its bounds. The closing count shows that destroying the array leaves nothing
// behind.
TEST(WinsimSafeArrayDims, BoundsAndElementsByDimension) {
  winsim::reset();
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};  // dimension 1: 1..2, dimension 2: -1..1
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(SafeArrayGetDim(array), 2u);
  LONG lower = 0, upper = 0;
  ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 2);
  ASSERT_EQ(SafeArrayGetLBound(array, 2, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(array, 2, &upper), S_OK);
  EXPECT_EQ(lower, -1);
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(SafeArrayGetLBound(array, 3, &lower), DISP_E_BADINDEX);
  for (LONG i = 1; i <= 2; ++i) {
    for (LONG j = -1; j <= 1; ++j) {
      LONG at[2] = {i, j};
      // Gives each element a value that names its indices, such as 1 * 10 - 1 = 9 for (1, -1), so
      // a place in memory tells which element landed there.
      int32_t value = static_cast<int32_t>(i * 10 + j);
      ASSERT_EQ(SafeArrayPutElement(array, at, &value), S_OK);
    }
  }
  const int32_t* data = static_cast<const int32_t*>(array->pvData);
  EXPECT_EQ(data[0], 9);   // (1, -1)
  EXPECT_EQ(data[1], 19);  // (2, -1): the leftmost index varies fastest
  EXPECT_EQ(data[2], 10);  // (1, 0)
  LONG outside[2] = {3, 0};
  int32_t value = 0;
  EXPECT_EQ(SafeArrayGetElement(array, outside, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(winsim::live_com_resources().count("SAFEARRAY"), 0u);
}
