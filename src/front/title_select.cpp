// The difficulty, character and shot type selectors and the practice stage select.
#include "front/title.h"

int32_t updateDifficultySelect(TitleInf* title) {
    return refuseMenu(title);
}
int32_t updateCharacterSelect(TitleInf* title) {
    return refuseMenu(title);
}
int32_t updateShotTypeSelect(TitleInf* title) {
    return refuseMenu(title);
}
int32_t updatePracticeStageSelect(TitleInf* title) {
    return refuseMenu(title);
}
void drawPracticeStageList(TitleInf*) {}
