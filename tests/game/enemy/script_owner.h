// A small owner of the script machine for the tests: it records every opcode passed to
// execInstr, and gives scripts a few instructions of its own:
//   900 i   records p0 as an integer        901 f   records p0 as a float
//   902     returns the next value of `results` (then 0)
//   903     restarts the scripts on sub "death" and runs them once at speed 0, as a death does
//   904     jumps the current context to sub "other" and advances (returns 0)
//   905     runs the scripts once at speed 0 without restarting them
// Variables below -100: ids -1000 to -1003 are integers, -2000 to -2003 floats, all writable.
#pragma once

#include <deque>
#include <vector>

#include "game/enemy/script_vm.h"
#include "script_fixture.h"

class TestOwner : public SptInf {
public:
    SptInstrResult execInstr() override {
        SptInstrInf ins = currentInstr();
        calls.push_back(ins.opcode());
        switch (ins.opcode()) {
        case 900: {
            int32_t v = getIntParam(0);
            if (!m_currentContext->m_fault) {
                ints.push_back(v);
            }
            return SptInstrResult::Advance;
        }
        case 901: {
            float v = getFloatParam(0);
            if (!m_currentContext->m_fault) {
                floats.push_back(v);
            }
            return SptInstrResult::Advance;
        }
        case 902: {
            if (results.empty()) {
                return SptInstrResult::Advance;
            }
            int32_t r = results.front();
            results.pop_front();
            // Any value the owner gives: those outside the named ones advance.
            return static_cast<SptInstrResult>(r);
        }
        case 903:
            freeAsyncContexts();
            resetScript();
            jumpToSub("death");
            deathRun = runScripts(0.0f);
            return SptInstrResult::Advance;
        case 904:
            jumpToSub("other");
            return SptInstrResult::Advance;
        case 905:
            (void)runScripts(0.0f);
            return SptInstrResult::Advance;
        default:
            return SptInstrResult::Advance;
        }
    }
    int32_t getIntVar(int32_t id) override {
        int32_t* p = getIntVarPtr(id);
        return p ? *p : 0;
    }
    int32_t* getIntVarPtr(int32_t id) override {
        return id <= -1000 && id > -1004 ? &intVars[-1000 - id] : nullptr;
    }
    float getFloatVar(int32_t id) override {
        float* p = getFloatVarPtr(id);
        return p ? *p : 0.0f;
    }
    float* getFloatVarPtr(int32_t id) override {
        return id <= -2000 && id > -2004 ? &floatVars[-2000 - id] : nullptr;
    }

    // Loads the text as the only file and starts the main context on sub "main".
    void load(std::string_view text) {
        ASSERT_EQ(resource.registerScript(toFileBuffer(assembleOrDie(text))), 0);
        m_resource = &resource;
        jumpToSub("main");
    }
    [[nodiscard]] int32_t asyncContexts() const {
        int32_t n = 0;
        for (const SptContextNode* node = m_contextList.next; node; node = node->next) {
            ++n;
        }
        return n;
    }

    SptResourceInf resource;
    std::vector<int16_t> calls;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::deque<int32_t> results;
    int32_t deathRun = 0;
    int32_t intVars[4] = {};
    float floatVars[4] = {};
};
