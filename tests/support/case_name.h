#pragma once
// Names each case of a parameterised table after its `name` member.

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& i) const {
        return i.param.name;
    }
};

}  // namespace testing_support
