#include "app/SourceSamples.h"

#include "app/OrmalinDemoUnit1.h"
#include "assess/EntropyAssessment.h"
#include "assess/SampleStore.h"
#include "entropy/EntropyWell.h"

TInspectedWindow ConnectSampleStore(TForm1& form, TSampleStore& store) {
    if (TKeyGenerator* generator = form.KeyGenerator()) {
        generator->SetOnSamples(
            [&store](TSampleSource source, std::span<const std::uint8_t, kNibblesPerWord> samples) {
                store.AddSamples(SourceIndex(source), samples);
            });
    }
    TInspectedWindow view = form.Inspected();
    view.samples = &store;
    view.sourceAssessed = [&store](TSampleSource source, const TAssessment& figures) {
        // A source found to give nothing keeps the claim's cutoffs, which still test it; cutoffs
        // for no entropy at all would fail every repeat.
        if (figures.Status == TAssessmentStatus::asDone && figures.HInitial > 0)
            store.SetAssessedEntropy(SourceIndex(source), figures.HInitial);
    };
    return view;
}
