// The built-in catalogue of the seventeen financial ratios in six groups, with their grading bands.
import type { RatioKey } from './statements/ratios';

export type KpiPriority = 'critical' | 'high' | 'medium';
export type KpiType = 'ratio' | 'percentage' | 'days';
export type AssessmentLevel = 'poor' | 'below_average' | 'good' | 'excellent' | 'warning';
export type AssessmentColor = 'red' | 'orange' | 'yellow' | 'green' | 'blue';

/** One grading band: values x with min <= x < max, in display units; a max of 999 is an open top. */
export interface AssessmentRange {
  min: number;
  max: number;
  level: AssessmentLevel;
  label: string;
  color: AssessmentColor;
  description: string;
}

export interface KpiDefinition {
  id: RatioKey;
  key: RatioKey;
  title: string;
  englishTitle: string;
  type: KpiType;
  unit: string;
  priority: KpiPriority;
  higherIsBetter: boolean;
  targetValue: number;
  industryAverage: number;
  formula: { expression: string; params: { name: string; description: string }[] };
  description: string;
  usage: string;
  assessmentRanges: AssessmentRange[];
}

export interface KpiGroup {
  id: string;
  title: string;
  englishTitle: string;
  description: string;
  icon: string;
  priority: KpiPriority;
  color: string;
  items: KpiDefinition[];
}

/** A ratio filled with its value from the ratio statement (null when not available). */
export interface FilledKpi extends KpiDefinition {
  value: number | null;
}

export interface FilledKpiGroup extends Omit<KpiGroup, 'items'> {
  items: FilledKpi[];
}

const catalogue: KpiGroup[] = [
  {
    "id": "liquidity",
    "title": "Αριθμοδείκτες Ρευστότητας",
    "englishTitle": "Liquidity Ratios",
    "description": "Οι δείκτες ρευστότητας αξιολογούν την ικανότητα της επιχείρησης να καλύπτει τις βραχυπρόθεσμες υποχρεώσεις της με βάση τα διαθέσιμα και τα κυκλοφορούντα στοιχεία του ενεργητικού. Αντικατοπτρίζουν την οικονομική σταθερότητα και την ταμειακή ευχέρεια της επιχείρησης.",
    "icon": "mdi:cash-register",
    "priority": "high",
    "color": "blue",
    "items": [
      {
        "id": "current_ratio",
        "key": "current_ratio",
        "title": "Δείκτης Γενικής Ρευστότητας",
        "englishTitle": "Current Ratio",
        "type": "ratio",
        "unit": "x",
        "priority": "critical",
        "higherIsBetter": true,
        "targetValue": 2,
        "industryAverage": 1.8,
        "formula": {
          "expression": "Κυκλοφορούν Ενεργητικό / Βραχυπρόθεσμες Υποχρεώσεις",
          "params": [
            {
              "name": "Κυκλοφορούν Ενεργητικό",
              "description": "Μετρητά + Απαιτήσεις + Αποθέματα + Λοιπά κυκλοφορούντα"
            },
            {
              "name": "Βραχυπρόθεσμες Υποχρεώσεις",
              "description": "Υποχρεώσεις που λήγουν εντός 12 μηνών"
            }
          ]
        },
        "description": "Μετρά την ικανότητα κάλυψης βραχυπρόθεσμων υποχρεώσεων με κυκλοφορούν ενεργητικό.",
        "usage": "Αξιολόγηση βραχυπρόθεσμου κινδύνου και πιστοληπτικής ικανότητας.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 1,
            "level": "poor",
            "label": "Προβληματικό",
            "color": "red",
            "description": "Πιθανό πρόβλημα ρευστότητας"
          },
          {
            "min": 1,
            "max": 1.5,
            "level": "below_average",
            "label": "Οριακό",
            "color": "orange",
            "description": "Οριακή ρευστότητα"
          },
          {
            "min": 1.5,
            "max": 2.5,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Ικανοποιητική ρευστότητα"
          },
          {
            "min": 2.5,
            "max": 3.5,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Πολύ καλή ρευστότητα"
          },
          {
            "min": 3.5,
            "max": 999,
            "level": "warning",
            "label": "Υπερβολικό",
            "color": "yellow",
            "description": "Πιθανή κακή διαχείριση κεφαλαίου"
          }
        ]
      },
      {
        "id": "quick_ratio",
        "key": "quick_ratio",
        "title": "Δείκτης Ταμειακής Ρευστότητας",
        "englishTitle": "Quick Ratio",
        "type": "ratio",
        "unit": "x",
        "priority": "high",
        "higherIsBetter": true,
        "targetValue": 1.2,
        "industryAverage": 1,
        "formula": {
          "expression": "(Κυκλοφορούν Ενεργητικό - Αποθέματα) / Βραχυπρόθεσμες Υποχρεώσεις",
          "params": [
            {
              "name": "Κυκλοφορούν Ενεργητικό",
              "description": "Άμεσα ρευστοποιήσιμα στοιχεία"
            },
            {
              "name": "Αποθέματα",
              "description": "Εμπορεύματα και πρώτες ύλες"
            },
            {
              "name": "Βραχυπρόθεσμες Υποχρεώσεις",
              "description": "Υποχρεώσεις <12 μηνών"
            }
          ]
        },
        "description": "Μετρά την άμεση ικανότητα κάλυψης υποχρεώσεων χωρίς ρευστοποίηση αποθεμάτων.",
        "usage": "Εκτίμηση ρευστότητας χωρίς εξάρτηση από πώληση αποθεμάτων.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 1,
            "level": "poor",
            "label": "Ανεπαρκές",
            "color": "red",
            "description": "Η επιχείρηση δεν μπορεί να καλύψει τις υποχρεώσεις της άμεσα χωρίς να πουλήσει αποθέματα"
          },
          {
            "min": 1,
            "max": 1.5,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "η επιχείρηση έχει επαρκή άμεσα ρευστοποιήσιμα (π.χ. ταμείο, απαιτήσεις) για να καλύψει τις υποχρεώσεις της"
          }
        ]
      },
      {
        "id": "cash_to_debt_ratio",
        "key": "cash_to_debt_ratio",
        "title": "Δείκτης Ρευστότητας προς Χρέος",
        "englishTitle": "Cash-to-Debt Ratio",
        "type": "ratio",
        "unit": "x",
        "priority": "medium",
        "higherIsBetter": true,
        "targetValue": 0.5,
        "industryAverage": 0.3,
        "formula": {
          "expression": "Ταμειακά Διαθέσιμα / Βραχυπρόθεσμες Υποχρεώσεις",
          "params": [
            {
              "name": "Ταμειακά Διαθέσιμα",
              "description": "Μετρητά και καταθέσεις σε τράπεζες"
            },
            {
              "name": "Βραχυπρόθεσμες Υποχρεώσεις",
              "description": "Άμεσες υποχρεώσεις"
            }
          ]
        },
        "description": "Μετρά την ικανότητα εξόφλησης άμεσων υποχρεώσεων με μετρητά.",
        "usage": "Συντηρητική αξιολόγηση ρευστότητας με άμεσα διαθέσιμα.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 0.2,
            "level": "poor",
            "label": "Χαμηλό",
            "color": "red",
            "description": "Πολύ χαμηλή κάλυψη"
          },
          {
            "min": 0.2,
            "max": 0.5,
            "level": "below_average",
            "label": "Μέτριο",
            "color": "orange",
            "description": "Μέτρια κάλυψη"
          },
          {
            "min": 0.5,
            "max": 1,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή κάλυψη"
          },
          {
            "min": 1,
            "max": 999,
            "level": "excellent",
            "label": "Άριστο",
            "color": "blue",
            "description": "Άριστη ρευστότητα (ίσως και αδρανή μετρητά)"
          }
        ]
      }
    ]
  },
  {
    "id": "profitability",
    "title": "Δείκτες Αποδοτικότητας",
    "englishTitle": "Profitability Ratios",
    "description": "Μετρούν την ικανότητα παραγωγής κέρδους σε σχέση με πωλήσεις, ενεργητικό και ίδια κεφάλαια.",
    "icon": "mdi:chart-line",
    "priority": "critical",
    "color": "green",
    "items": [
      {
        "id": "gross_profit_margin",
        "key": "gross_profit_margin",
        "title": "Περιθώριο Μικτού Κέρδους (%)",
        "englishTitle": "Gross Profit Margin (%)",
        "type": "percentage",
        "unit": "%",
        "priority": "high",
        "higherIsBetter": true,
        "targetValue": 30,
        "industryAverage": 25,
        "formula": {
          "expression": "(Μικτό Κέρδος / Καθαρές Πωλήσεις) × 100",
          "params": [
            {
              "name": "Μικτό Κέρδος",
              "description": "Πωλήσεις - Κόστος Πωληθέντων"
            },
            {
              "name": "Καθαρές Πωλήσεις",
              "description": "Συνολικές πωλήσεις χωρίς ΦΠΑ"
            }
          ]
        },
        "description": "Δείχνει το ποσοστό πωλήσεων που απομένει μετά το άμεσο κόστος.",
        "usage": "Αξιολόγηση αποτελεσματικότητας παραγωγής και τιμολογιακής πολιτικής.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 15,
            "level": "poor",
            "label": "Χαμηλό",
            "color": "red",
            "description": "Ανεπαρκές περιθώριο κέρδους"
          },
          {
            "min": 15,
            "max": 25,
            "level": "below_average",
            "label": "Μέτριο",
            "color": "orange",
            "description": "Οριακό περιθώριο"
          },
          {
            "min": 25,
            "max": 40,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Ικανοποιητικό περιθώριο"
          },
          {
            "min": 40,
            "max": 100,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Πολύ καλό περιθώριο κέρδους"
          }
        ]
      },
      {
        "id": "ebidta_margin",
        "key": "ebidta_margin",
        "title": "Περιθώριο EBITDA (%)",
        "englishTitle": "EBITDA Margin (%)",
        "type": "percentage",
        "unit": "%",
        "priority": "critical",
        "higherIsBetter": true,
        "targetValue": 15,
        "industryAverage": 10,
        "formula": {
          "expression": "(EBITDA / Καθαρές Πωλήσεις) × 100",
          "params": [
            {
              "name": "EBITDA",
              "description": "Κέρδη προ Τόκων, Φόρων και Αποσβέσεων"
            },
            {
              "name": "Καθαρές Πωλήσεις",
              "description": "Συνολικό κύκλωμα εργασιών"
            }
          ]
        },
        "description": "Μετρά τη λειτουργική αποδοτικότητα πριν από χρηματοδοτικά και φορολογικά.",
        "usage": "Αξιολόγηση λειτουργικής απόδοσης και σύγκριση με ανταγωνιστές.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 5,
            "level": "poor",
            "label": "Χαμηλό",
            "color": "red",
            "description": "Ανεπαρκής λειτουργική απόδοση"
          },
          {
            "min": 5,
            "max": 10,
            "level": "below_average",
            "label": "Μέτριο",
            "color": "orange",
            "description": "Μέτρια λειτουργική απόδοση"
          },
          {
            "min": 10,
            "max": 20,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή λειτουργική απόδοση"
          },
          {
            "min": 20,
            "max": 100,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Άριστη λειτουργική απόδοση"
          }
        ]
      },
      {
        "id": "clean_profit_margin",
        "key": "clean_profit_margin",
        "title": "Περιθώριο Καθαρού Κέρδους (%)",
        "englishTitle": "Net Profit Margin (%)",
        "type": "percentage",
        "unit": "%",
        "priority": "critical",
        "higherIsBetter": true,
        "targetValue": 10,
        "industryAverage": 8,
        "formula": {
          "expression": "(Καθαρά Κέρδη / Καθαρές Πωλήσεις) × 100",
          "params": [
            {
              "name": "Καθαρά Κέρδη",
              "description": "Τελικό αποτέλεσμα μετά φόρους και τόκους"
            },
            {
              "name": "Καθαρές Πωλήσεις",
              "description": "Συνολικές πωλήσεις"
            }
          ]
        },
        "description": "Δείχνει το τελικό ποσοστό κέρδους από κάθε ευρώ πωλήσεων.",
        "usage": "Τελική αξιολόγηση κερδοφορίας και αποτελεσματικότητας διαχείρισης.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 3,
            "level": "poor",
            "label": "Χαμηλό",
            "color": "red",
            "description": "Ανεπαρκής κερδοφορία"
          },
          {
            "min": 3,
            "max": 8,
            "level": "below_average",
            "label": "Μέτριο",
            "color": "orange",
            "description": "Μέτρια κερδοφορία"
          },
          {
            "min": 8,
            "max": 15,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή κερδοφορία"
          },
          {
            "min": 15,
            "max": 100,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Εξαιρετική κερδοφορία"
          }
        ]
      }
    ]
  },
  {
    "id": "working_capital",
    "title": "Δείκτες Κυκλοφορίας Κεφαλαίου",
    "englishTitle": "Working Capital Ratios",
    "description": "Μετρούν την αποδοτικότητα διαχείρισης απαιτήσεων και υποχρεώσεων.",
    "icon": "mdi:swap-horizontal-bold",
    "priority": "high",
    "color": "purple",
    "items": [
      {
        "id": "accounts_receivable_turnover_ratio",
        "key": "accounts_receivable_turnover_ratio",
        "title": "Δείκτης Ανακύκλωσης Απαιτήσεων",
        "englishTitle": "Accounts Receivable Turnover",
        "type": "ratio",
        "unit": "φορές/στην τρέχουσα περίοδο",
        "priority": "high",
        "higherIsBetter": true,
        "targetValue": 6,
        "industryAverage": 5,
        "formula": {
          "expression": "Πωλήσεις με ΦΠΑ / Μέσος Όρος Απαιτήσεων",
          "params": [
            {
              "name": "Πωλήσεις με ΦΠΑ",
              "description": "Ετήσιες πωλήσεις συμπεριλαμβανομένου ΦΠΑ"
            },
            {
              "name": "Μέσος Όρος Απαιτήσεων",
              "description": "(Απαιτήσεις αρχής + τέλους) / 2"
            }
          ]
        },
        "description": "Δείχνει πόσες φορές εισπράττονται οι απαιτήσεις ετησίως.",
        "usage": "Αξιολόγηση αποτελεσματικότητας είσπραξης και πιστωτικής πολιτικής.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 3,
            "level": "poor",
            "label": "Αργό",
            "color": "red",
            "description": "Αργή είσπραξη απαιτήσεων"
          },
          {
            "min": 3,
            "max": 5,
            "level": "below_average",
            "label": "Μέτριο",
            "color": "orange",
            "description": "Μέτρια ταχύτητα είσπραξης"
          },
          {
            "min": 5,
            "max": 8,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή κυκλοφορία απαιτήσεων"
          },
          {
            "min": 8,
            "max": 999,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Πολύ γρήγορη είσπραξη"
          }
        ]
      },
      {
        "id": "days_sales_outstanding",
        "key": "days_sales_outstanding",
        "title": "Χρόνος Είσπραξης Απαιτήσεων",
        "englishTitle": "Days Sales Outstanding",
        "type": "days",
        "unit": "ημέρες",
        "priority": "high",
        "higherIsBetter": false,
        "targetValue": 45,
        "industryAverage": 60,
        "formula": {
          "expression": "(Απαιτήσεις / Πωλήσεις με ΦΠΑ) × Ημέρες Περιόδου",
          "params": [
            {
              "name": "Απαιτήσεις",
              "description": "Εμπορικές απαιτήσεις από πελάτες"
            },
            {
              "name": "Πωλήσεις με ΦΠΑ",
              "description": "Ημερήσιες πωλήσεις κατά μέσο όρο"
            }
          ]
        },
        "description": "Μέσος χρόνος είσπραξης των απαιτήσεων σε ημέρες.",
        "usage": "Έλεγχος αποτελεσματικότητας πιστωτικής πολιτικής και ρευστότητας.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 45,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Υγιής κύκλος εισπράξεων, καλή ρευστότητα"
          },
          {
            "min": 45,
            "max": 90,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Τυπικός κύκλος εισπράξεων"
          },
          {
            "min": 90,
            "max": 999,
            "level": "poor",
            "label": "Προβληματικό",
            "color": "red",
            "description": "Προβληματική είσπραξη, υψηλός πιστωτικός κίνδυνος"
          }
        ]
      },
      {
        "id": "days_payables_outstanding",
        "key": "days_payables_outstanding",
        "title": "Χρόνος Αποπληρωμής Υποχρεώσεων",
        "englishTitle": "Days Payables Outstanding",
        "type": "days",
        "unit": "ημέρες",
        "priority": "medium",
        "higherIsBetter": true,
        "targetValue": 60,
        "industryAverage": 45,
        "formula": {
          "expression": "(Υποχρεώσεις / Αγορές με ΦΠΑ) × Ημέρες Περιόδου",
          "params": [
            {
              "name": "Υποχρεώσεις",
              "description": "Εμπορικές υποχρεώσεις προς προμηθευτές"
            },
            {
              "name": "Αγορές με ΦΠΑ",
              "description": "Ημερήσιες αγορές κατά μέσο όρο"
            }
          ]
        },
        "description": "Μέσος χρόνος πληρωμής προμηθευτών σε ημέρες.",
        "usage": "Αξιολόγηση διαχείρισης ταμειακών ροών και σχέσεων με προμηθευτές.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 30,
            "level": "below_average",
            "label": "Πολύ γρήγορη",
            "color": "green",
            "description": "Πολύ γρήγορη αποπληρωμή (ίσως χάνονται ευκαιρίες χρηματοδότησης)"
          },
          {
            "min": 30,
            "max": 60,
            "level": "good",
            "label": "Ισορροπημένη",
            "color": "blue",
            "description": "Ισορροπημένη διαχείριση υποχρεώσεων"
          },
          {
            "min": 60,
            "max": 90,
            "level": "excellent",
            "label": "Καθυστερημένες πληρωμές",
            "color": "orange",
            "description": "Καθυστερημένες πληρωμές (πιθανή πίεση ρευστότητας)"
          },
          {
            "min": 90,
            "max": 999,
            "level": "warning",
            "label": "Κίνδυνος",
            "color": "red",
            "description": "Κίνδυνος φήμης ή σχέσεων με προμηθευτές"
          }
        ]
      }
    ]
  },
  {
    "id": "returns",
    "title": "Δείκτες Απόδοσης Κεφαλαίου & Πόρων",
    "englishTitle": "Return Ratios",
    "description": "Μετρούν την αποτελεσματικότητα χρήσης περιουσιακών στοιχείων και κεφαλαίων.",
    "icon": "mdi:finance",
    "priority": "critical",
    "color": "indigo",
    "items": [
      {
        "id": "return_on_assets",
        "key": "return_on_assets",
        "title": "Απόδοση Ενεργητικού",
        "englishTitle": "Return on Assets",
        "type": "percentage",
        "unit": "%",
        "priority": "high",
        "higherIsBetter": true,
        "targetValue": 5,
        "industryAverage": 3,
        "formula": {
          "expression": "(Καθαρά Κέρδη / Σύνολο Ενεργητικού) × 100",
          "params": [
            {
              "name": "Καθαρά Κέρδη",
              "description": "Τελικό αποτέλεσμα μετά φόρους"
            },
            {
              "name": "Σύνολο Ενεργητικού",
              "description": "Όλα τα περιουσιακά στοιχεία"
            }
          ]
        },
        "description": "Μετρά την αποδοτικότητα των συνολικών περιουσιακών στοιχείων.",
        "usage": "Αξιολόγηση αποτελεσματικότητας χρήσης συνολικών επενδύσεων.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 2,
            "level": "poor",
            "label": "Χαμηλή",
            "color": "red",
            "description": "Χαμηλή απόδοση – πιθανή κακή αξιοποίηση κεφαλαίου"
          },
          {
            "min": 2,
            "max": 5,
            "level": "below_average",
            "label": "Μέτρια",
            "color": "orange",
            "description": "Μέτρια απόδοση"
          },
          {
            "min": 5,
            "max": 100,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή χρήση ενεργητικού"
          }
        ]
      },
      {
        "id": "return_on_equity",
        "key": "return_on_equity",
        "title": "Απόδοση Ιδίων Κεφαλαίων",
        "englishTitle": "Return on Equity",
        "type": "percentage",
        "unit": "%",
        "priority": "critical",
        "higherIsBetter": true,
        "targetValue": 12,
        "industryAverage": 10,
        "formula": {
          "expression": "(Καθαρά Κέρδη / Μέσα Ίδια Κεφάλαια) × 100",
          "params": [
            {
              "name": "Καθαρά Κέρδη",
              "description": "Τελικό αποτέλεσμα χρήσης"
            },
            {
              "name": "Μέσα Ίδια Κεφάλαια",
              "description": "Μετοχικό κεφάλαιο + αποθεματικά + κέρδη"
            }
          ]
        },
        "description": "Μετρά την απόδοση των επενδυμένων ιδίων κεφαλαίων των μετόχων.",
        "usage": "Αξιολόγηση αποτελεσματικότητας διοίκησης για τους μετόχους.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 5,
            "level": "poor",
            "label": "Ανεπαρκές",
            "color": "red",
            "description": "Χαμηλή απόδοση για μετόχους"
          },
          {
            "min": 5,
            "max": 15,
            "level": "below_average",
            "label": "Ικανοποιητική",
            "color": "orange",
            "description": "Μέτρια απόδοση"
          },
          {
            "min": 15,
            "max": 100,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή απόδοση"
          }
        ]
      },
      {
        "id": "operating_return_on_assets",
        "key": "operating_return_on_assets",
        "title": "Λειτουργική Απόδοση Ενεργητικού",
        "englishTitle": "Operating Return on Assets",
        "type": "percentage",
        "unit": "%",
        "priority": "medium",
        "higherIsBetter": true,
        "targetValue": 8,
        "industryAverage": 6,
        "formula": {
          "expression": "(EBITDA / Σύνολο Ενεργητικού) × 100",
          "params": [
            {
              "name": "EBITDA",
              "description": "Λειτουργικά κέρδη προ αποσβέσεων"
            },
            {
              "name": "Σύνολο Ενεργητικού",
              "description": "Συνολικά περιουσιακά στοιχεία"
            }
          ]
        },
        "description": "Μετρά τη λειτουργική απόδοση των περιουσιακών στοιχείων.",
        "usage": "Αξιολόγηση λειτουργικής αποτελεσματικότητας ανεξαρτήτως χρηματοδότησης.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 2,
            "level": "poor",
            "label": "Χαμηλό",
            "color": "red",
            "description": "Ανεπαρκής λειτουργική απόδοση"
          },
          {
            "min": 2,
            "max": 6,
            "level": "below_average",
            "label": "Μέτριο",
            "color": "orange",
            "description": "Μέτρια απόδοση"
          },
          {
            "min": 6,
            "max": 100,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Υψηλή λειτουργική αποδοτικότητα των περιουσιακών στοιχείων"
          }
        ]
      }
    ]
  },
  {
    "id": "activity",
    "title": "Δείκτες Δραστηριότητας",
    "englishTitle": "Activity Ratios",
    "description": "Μετρούν την αποτελεσματικότητα χρήσης περιουσιακών στοιχείων για παραγωγή εσόδων.",
    "icon": "mdi:run-fast",
    "priority": "medium",
    "color": "teal",
    "items": [
      {
        "id": "total_assets_turnover_ratio",
        "key": "total_assets_turnover_ratio",
        "title": "Κυκλοφοριακή Ταχύτητα Ενεργητικού",
        "englishTitle": "Total Assets Turnover",
        "type": "ratio",
        "unit": "φορές",
        "priority": "high",
        "higherIsBetter": true,
        "targetValue": 1.2,
        "industryAverage": 1,
        "formula": {
          "expression": "Κύκλος Εργασιών / Σύνολο Ενεργητικού",
          "params": [
            {
              "name": "Κύκλος Εργασιών",
              "description": "Συνολικές πωλήσεις της περιόδου"
            },
            {
              "name": "Σύνολο Ενεργητικού",
              "description": "Όλα τα περιουσιακά στοιχεία"
            }
          ]
        },
        "description": "Δείχνει πόσο αποδοτικά χρησιμοποιείται το ενεργητικό για παραγωγή εσόδων.",
        "usage": "Πόσα έσοδα παράγονται από κάθε 1€ επενδυμένου ενεργητικού.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 0.5,
            "level": "poor",
            "label": "Χαμηλό",
            "color": "red",
            "description": "Ανεπαρκής αξιοποίηση ενεργητικού"
          },
          {
            "min": 0.5,
            "max": 1.5,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή αξιοποίηση ενεργητικού"
          },
          {
            "min": 1.5,
            "max": 999,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Πολύ καλή αξιοποίηση ενεργητικού"
          }
        ]
      },
      {
        "id": "receivables_turnover_ratio",
        "key": "receivables_turnover_ratio",
        "title": "Κυκλοφοριακή Ταχύτητα Απαιτήσεων",
        "englishTitle": "Receivables Turnover",
        "type": "ratio",
        "unit": "φορές",
        "priority": "medium",
        "higherIsBetter": true,
        "targetValue": 8,
        "industryAverage": 6,
        "formula": {
          "expression": "Κύκλος Εργασιών / Μέσος Όρος Απαιτήσεων",
          "params": [
            {
              "name": "Κύκλος Εργασιών",
              "description": "Ετήσιες πωλήσεις"
            },
            {
              "name": "Μέσος Όρος Απαιτήσεων",
              "description": "Μέσες απαιτήσεις της περιόδου"
            }
          ]
        },
        "description": "Μετρά πόσες φορές μέσα στη χρήση η επιχείρηση εισπράττει τις απαιτήσεις της.",
        "usage": "Έλεγχος αποτελεσματικότητας πιστωτικής πολιτικής και διαχείρισης πελατών.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 3,
            "level": "poor",
            "label": "Αργό",
            "color": "red",
            "description": "Πολύ αργή κυκλοφορία απαιτήσεων"
          },
          {
            "min": 3,
            "max": 6,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Καλή κυκλοφορία απαιτήσεων"
          },
          {
            "min": 6,
            "max": 999,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Πολύ αποδοτική είσπραξη"
          }
        ]
      }
    ]
  },
  {
    "id": "leverage",
    "title": "Δείκτες Διάρθρωσης & Δανεισμού",
    "englishTitle": "Leverage & Structure Ratios",
    "description": "Αξιολογούν τη χρηματοδότηση, τη φερεγγυότητα και την κεφαλαιακή διάρθρωση της επιχείρησης.",
    "icon": "mdi:bank",
    "priority": "high",
    "color": "red",
    "items": [
      {
        "id": "debt_to_assets_ratio",
        "key": "debt_to_assets_ratio",
        "title": "Δείκτης Δανειακής Επιβάρυνσης",
        "englishTitle": "Debt-to-Assets Ratio",
        "type": "percentage",
        "unit": "%",
        "priority": "high",
        "higherIsBetter": false,
        "targetValue": 30,
        "industryAverage": 50,
        "formula": {
          "expression": "(Δάνεια / Σύνολο Ενεργητικού) × 100",
          "params": [
            {
              "name": "Δάνεια",
              "description": "Συνολικός τραπεζικός δανεισμός"
            },
            {
              "name": "Σύνολο Ενεργητικού",
              "description": "Όλα τα περιουσιακά στοιχεία"
            }
          ]
        },
        "description": "Δείχνει το ποσοστό ενεργητικού που χρηματοδοτείται από δανεισμό.",
        "usage": "Αξιολόγηση χρηματοδοτικού κινδύνου και εξάρτησης από δανεισμό.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 30,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Υγιής μόχλευση"
          },
          {
            "min": 30,
            "max": 60,
            "level": "below_average",
            "label": "Αποδεκτό",
            "color": "orange",
            "description": "Αποδεκτό επίπεδο μόχλευσης"
          },
          {
            "min": 60,
            "max": 100,
            "level": "poor",
            "label": "Επικίνδυνο",
            "color": "red",
            "description": "Υψηλή δανειακή εξάρτηση – προσοχή"
          }
        ]
      },
      {
        "id": "current_assets_to_total_assets",
        "key": "current_assets_to_total_assets",
        "title": "Δείκτης Δομής Ενεργητικού",
        "englishTitle": "Current Assets to Total Assets",
        "type": "percentage",
        "unit": "%",
        "priority": "medium",
        "higherIsBetter": true,
        "targetValue": 60,
        "industryAverage": 50,
        "formula": {
          "expression": "(Κυκλοφορούν Ενεργητικό / Σύνολο Ενεργητικού) × 100",
          "params": [
            {
              "name": "Κυκλοφορούν Ενεργητικό",
              "description": "Βραχυπρόθεσμα περιουσιακά στοιχεία"
            },
            {
              "name": "Σύνολο Ενεργητικού",
              "description": "Όλα τα περιουσιακά στοιχεία"
            }
          ]
        },
        "description": "Δείχνει την αναλογία κυκλοφορούντος ενεργητικού στο σύνολο.",
        "usage": "Αξιολόγηση ρευστότητας και ευελιξίας της επιχείρησης.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 40,
            "level": "below_average",
            "label": "Χαμηλό",
            "color": "orange",
            "description": "Υψηλή εξάρτηση από πάγια"
          },
          {
            "min": 40,
            "max": 60,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Ισορροπημένη διάρθρωση"
          },
          {
            "min": 60,
            "max": 100,
            "level": "excellent",
            "label": "Εξαιρετικό",
            "color": "blue",
            "description": "Ρευστή και ευέλικτη δομή"
          }
        ]
      },
      {
        "id": "debt_coverage_ratio",
        "key": "debt_coverage_ratio",
        "title": "Δείκτης Εξυπηρέτησης Δανείων",
        "englishTitle": "Debt Service Coverage",
        "type": "ratio",
        "unit": "ημέρες",
        "priority": "critical",
        "higherIsBetter": true,
        "targetValue": 3,
        "industryAverage": 2.5,
        "formula": {
          "expression": "EBITDA / Τόκοι Δανείων",
          "params": [
            {
              "name": "EBITDA",
              "description": "Λειτουργικά κέρδη προ αποσβέσεων"
            },
            {
              "name": "Τόκοι Δανείων",
              "description": "Ετήσιο κόστος δανεισμού"
            }
          ]
        },
        "description": "Μετρά την ικανότητα κάλυψης του κόστους δανεισμού.",
        "usage": "Αξιολόγηση βιωσιμότητας δανειακής επιβάρυνσης και κινδύνου χρεοκοπίας.",
        "assessmentRanges": [
          {
            "min": 0,
            "max": 3,
            "level": "good",
            "label": "Καλό",
            "color": "green",
            "description": "Πολύ καλή δυνατότητα εξυπηρέτησης"
          },
          {
            "min": 3,
            "max": 5,
            "level": "below_average",
            "label": "Αποδεκτό",
            "color": "orange",
            "description": "Αποδεκτό επίπεδο μόχλευσης"
          },
          {
            "min": 4,
            "max": 999,
            "level": "poor",
            "label": "Επικίνδυνο",
            "color": "red",
            "description": "Δυνητικό πρόβλημα βιωσιμότητας"
          }
        ]
      }
    ]
  }
];

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

/** The catalogue, read-only; every fill copies it. */
export const kpiDefinitions: readonly KpiGroup[] = deepFreeze(catalogue);

/** The top of an open band. */
export const OPEN_BAND_MAX = 999;

export type Grade =
  | { kind: 'not_available' }
  | { kind: 'unclassified'; x: number }
  | { kind: 'graded'; x: number; range: AssessmentRange };

/** The number compared with the bands: percentages are graded as percent numbers. */
export function displayValue(kpi: Pick<KpiDefinition, 'type'>, value: number): number {
  return kpi.type === 'percentage' ? value * 100 : value;
}

/** The grade of a filled ratio: the first band in list order with min <= x < max. */
export function gradeKpi(kpi: Pick<FilledKpi, 'type' | 'assessmentRanges'> & { value?: unknown }): Grade {
  const { value } = kpi;
  if (typeof value !== 'number' || Number.isNaN(value)) return { kind: 'not_available' };
  const x = displayValue(kpi, value);
  const range = kpi.assessmentRanges.find((r) => r.min <= x && x < r.max);
  return range ? { kind: 'graded', x, range } : { kind: 'unclassified', x };
}

/** The drawn scale of a "ratio" or "days" ratio: first band's min to the last band's max, or its min when open. */
export function kpiScale(kpi: Pick<KpiDefinition, 'assessmentRanges'>): { min: number; max: number } {
  const ranges = kpi.assessmentRanges;
  const last = ranges[ranges.length - 1];
  return { min: ranges[0].min, max: last.max === OPEN_BAND_MAX ? last.min : last.max };
}

/** A copy of the catalogue with each ratio's value taken from the reply's column of its key. */
export function fillKpis(reply: unknown): FilledKpiGroup[] {
  const row = reply !== null && typeof reply === 'object' && !Array.isArray(reply)
    ? reply as Record<string, unknown>
    : {};
  return kpiDefinitions.map((group) => ({
    ...structuredClone(group),
    items: group.items.map((item) => {
      const value = row[item.key];
      return { ...structuredClone(item), value: typeof value === 'number' ? value : null };
    }),
  }));
}
