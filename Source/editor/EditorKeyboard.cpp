#include "editor/FocusOrder.h"
#include "editor/LarkhelmProcessorEditor.h"

#include <algorithm>

// The window's keyboard: the order Tab goes in, what Space and Return do, and where the
// keyboard goes when an update takes its control away.

void LarkhelmProcessorEditor::setUpKeyboard()
{
    // The keyboard: Tab goes through the controls in reading order, each shows its focus with
    // the look's outline and acts on Space or Return. The window itself takes the keyboard
    // first, so that no key presses a control before Tab has reached it; a click leaves the
    // keyboard where it was, so the outline shows only to someone using the keyboard.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    for (auto* control : std::initializer_list<juce::Component*> {
             &folderButton, &infoButton, &tokenLabel, &getTokenButton, &artistDropdown, &audioSelectRegion,
             &audioSelectRegion.takeControls.recordButton, &autoPredictButton, &pitchSlider, &processButton,
             &cancelButton, &rendersButton, &fileButton, &playButton, &renderAgainButton, &rendersList.backButton,
             &rendersList.listBox, &infoScreen.buyCreditsLink,
             &infoScreen.faqLink, &infoScreen.privacyLink, &infoScreen.pricingLink })
    {
        control->setWantsKeyboardFocus (true);
        control->setMouseClickGrabsKeyboardFocus (false);
        control->setHasFocusOutline (true);
    }

    // Tab from the token's text field goes on to the next control, not round the field.
    tokenLabel.setFocusContainerType (FocusContainerType::none);
    tokenLabel.onEditorShow = [this] {
        if (auto* field = tokenLabel.getCurrentTextEditor())
            field->setHasFocusOutline (true);
    };
    tokenLabel.onEditorHide = [this] {
        // Return or Escape leave the keyboard on the field's label; a click elsewhere takes it.
        if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            tokenLabel.grabKeyboardFocus();
    };
}

void LarkhelmProcessorEditor::handOnKeyboard (juce::Component& from, bool wasBusy)
{
    const auto controls = reachableControls();
    const auto reachable = [&controls] (juce::Component& c) { return std::find (controls.begin(), controls.end(), &c) != controls.end(); };

    if (reachable (from))
        return;

    // Where the next thing to do is: Cancel while a render runs, the result when it is
    // done, the artists once a token has been taken.
    juce::Component* next = nullptr;

    if (isProcessing())
        next = &cancelButton;
    else if (wasBusy)
        next = reachable (playButton) ? static_cast<juce::Component*> (&playButton) : &processButton;
    else if (&from == &tokenLabel || &from == &getTokenButton)
        next = &artistDropdown;

    if (next != nullptr && reachable (*next))
        next->grabKeyboardFocus();
    else
        grabKeyboardFocus(); // the window itself: Tab starts again from the top
}

std::vector<juce::Component*> LarkhelmProcessorEditor::reachableControls()
{
    const auto usable = [] (std::initializer_list<juce::Component*> controls) {
        std::vector<juce::Component*> found;

        for (auto* control : controls)
            if (control->isShowing() && control->isEnabled() && control->getWantsKeyboardFocus())
                found.push_back (control);

        return found;
    };

    // What covers the window takes the keyboard from what lies under it, as it takes the mouse.
    // The renders list lies over everything, the shield too, while it is open.
    if (rendersList.isVisible())
        return usable ({ &rendersList.backButton, &rendersList.listBox });

    if (busyShield.isVisible())
        return usable ({ &cancelButton, &rendersButton });

    if (infoScreen.isVisible())
        return usable ({ &infoButton, &infoScreen.buyCreditsLink, &infoScreen.faqLink, &infoScreen.privacyLink,
                         &infoScreen.pricingLink });

    return usable ({ &folderButton, &infoButton, &tokenLabel, &getTokenButton, &artistDropdown, &audioSelectRegion,
                     &audioSelectRegion.takeControls.recordButton, &autoPredictButton, &pitchSlider, &processButton,
                     &rendersButton, &fileButton, &playButton, &renderAgainButton });
}

std::unique_ptr<juce::ComponentTraverser> LarkhelmProcessorEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<FocusOrder> ([this] { return reachableControls(); });
}

bool LarkhelmProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* control = FocusOrder::controlHolding (reachableControls(), focused);
    const auto forwards = ! key.getModifiers().isShiftDown();

    // The keyboard is somewhere else of the window's (in the artist popup, say), which
    // handles its own keys.
    if (control == nullptr && focused != nullptr && focused != this)
        return false;

    if (key.isKeyCode (juce::KeyPress::tabKey) && ! key.getModifiers().withoutFlags (juce::ModifierKeys::shiftModifier).isAnyModifierKeyDown())
    {
        // JUCE moves from a control to the next one itself. Here it cannot: from the window
        // itself, which has no siblings to move to, and from the token's text field, which
        // first keeps what was typed, as a click elsewhere does.
        if (control != nullptr && ! (control == &tokenLabel && tokenLabel.isBeingEdited()))
            return false;

        if (control != nullptr)
            tokenLabel.hideEditor (false);

        FocusOrder order ([this] { return reachableControls(); });
        auto* from = control != nullptr ? control : this;
        auto* next = forwards ? order.getNextComponent (from) : order.getPreviousComponent (from);

        if (next == nullptr)
        {
            const auto all = order.getAllComponents (this);
            next = all.empty() ? nullptr : forwards ? all.front()
                                                    : all.back();
        }

        if (next != nullptr)
            next->grabKeyboardFocus();

        // As Tab from a neighbour does, through JUCE's own move.
        if (next == &tokenLabel)
            tokenLabel.showEditor();

        return true;
    }

    const auto presses = key == juce::KeyPress (juce::KeyPress::spaceKey) || key == juce::KeyPress (juce::KeyPress::returnKey);

    if (! presses || control == nullptr)
        return false;

    if (control == &tokenLabel)
    {
        tokenLabel.showEditor();
        return true;
    }

    // Return reaches a button's own handling first; Space does not, so it comes here.
    if (auto* button = dynamic_cast<juce::Button*> (control))
    {
        button->triggerClick();
        return true;
    }

    return false;
}
