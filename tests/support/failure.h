// Why an operation failed, for the checks of its Error: a test failure (and
// an empty Error) when it did not fail.
#pragma once

#include <gtest/gtest.h>

#include "platform/error.h"

template <class T> Error failure(const Result<T> &r) {
    EXPECT_FALSE(r) << "it did not fail";
    return r ? Error{} : r.error();
}

// Success, or a test failure that says why: ASSERT_TRUE(succeeded(...)).
template <class T>::testing::AssertionResult succeeded(const Result<T> &r) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.error().text();
}
