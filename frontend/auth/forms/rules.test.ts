import { describe, expect, it } from 'vitest';
import {
  driverLabel, emailStageProblem, fieldErrorsFromReply, pinDigits, registerBody,
  validateLogin, validateRegister, validateReset, validateSettings,
} from './rules';

const long = (n: number) => 'x'.repeat(n);
const SHORT2 = 'String must contain at least 2 character(s)';
const LONG50 = 'String must contain at most 50 character(s)';

describe('sign-in rules', () => {
  it.each([
    [{ email: '', password: '' }, { email: 'Η διεύθυνση email δεν είναι έγκυρη', password: 'Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες' }],
    [{ email: 'maria@papadopoulos.test', password: '12345' }, {}],
    [{ email: 'maria@papadopoulos.test', password: '1234' }, { password: 'Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες' }],
    [{ email: 'maria@', password: 'secret' }, { email: 'Η διεύθυνση email δεν είναι έγκυρη' }],
    [{ email: 'maria papadopoulos.test', password: 'secret' }, { email: 'Η διεύθυνση email δεν είναι έγκυρη' }],
  ])('%j -> %j', (values, errors) => {
    expect(validateLogin(values)).toEqual(errors);
  });
});

describe('registration rules', () => {
  const filled = { name: 'Μαρία', email: 'm@x.gr', password: 'abcde', password_confirmation: 'abcde', accept_terms_and_policy: true };
  it.each([
    ['untouched form', {}, {
      name: 'Υποχρεωτικό', email: 'Υποχρεωτικό', password: 'Υποχρεωτικό', password_confirmation: 'Υποχρεωτικό', accept_terms_and_policy: 'Required',
    }],
    ['every field filled', filled, {}],
    ['name of 2 characters', { ...filled, name: 'Μα' }, { name: 'Το όνομα πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }],
    ['emptied e-mail', { ...filled, email: '' }, { email: 'Η διεύθυνση email δεν είναι έγκυρη' }],
    ['short password', { ...filled, password: 'abcd', password_confirmation: 'abcd' }, {
      password: 'Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες', password_confirmation: 'Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες',
    }],
    ['passwords differing in the last character', { ...filled, password_confirmation: 'abcdf' }, { password_confirmation: 'Οι κωδικοί δεν ταιριάζουν' }],
    ['difference not tested while a field is absent', { ...filled, name: undefined, password_confirmation: 'abcdf' }, { name: 'Υποχρεωτικό' }],
    ['office name of 1 character', { ...filled, office_name: 'A' }, { office_name: 'Το όνομα του γραφείου πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }],
    ['office name of 2 characters', { ...filled, office_name: 'AB' }, { office_name: 'Το όνομα του γραφείου πρέπει να είναι τουλάχιστον 3 χαρακτήρες' }],
    ['emptied office name', { ...filled, office_name: '' }, {}],
    ['box ticked then cleared', { ...filled, accept_terms_and_policy: false }, { accept_terms_and_policy: 'Πρέπει να αποδεχτείτε τους όρους χρήσης και την πολιτική απορρήτου' }],
  ])('%s', (_name, values, errors) => {
    expect(validateRegister(values)).toEqual(errors);
  });

  it.each([
    ['never typed: key left out', {}, false, undefined],
    ['emptied: empty text', { office_name: '' }, true, ''],
    ['given', { office_name: 'BestAccounting' }, true, 'BestAccounting'],
  ])('office name in the body, %s', (_name, extra, present, value) => {
    const body = registerBody({ ...filled, ...extra });
    expect('office_name' in body).toBe(present);
    expect(body.office_name).toBe(value);
    expect(body.accept_terms_and_policy).toBe(true);
  });
});

describe('password-reset rules', () => {
  const pin = ['1', '0', '3', '4', '5'];
  it.each([
    ['absent fields', {}, { token: 'Required', password: 'Required', password_confirmation: 'Required' }],
    ['four digits', { token: ['1', '2', '3', '4'], password: 'abcde', password_confirmation: 'abcde' }, { token: 'Το PIN είναι υποχρεωτικό' }],
    ['five digits with a 0', { token: pin, password: 'abcde', password_confirmation: 'abcde' }, {}],
    ['short new password', { token: pin, password: 'abcd', password_confirmation: 'abcd' }, {
      password: 'Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες', password_confirmation: 'Ο κωδικός πρέπει να είναι τουλάχιστον 5 χαρακτήρες',
    }],
    ['different passwords', { token: pin, password: 'abcde', password_confirmation: 'abcdx' }, { password_confirmation: 'Οι κωδικοί δεν ταιριάζουν' }],
    ['difference not tested without a PIN', { password: 'abcde', password_confirmation: 'abcdx' }, { token: 'Required' }],
  ])('%s', (_name, values, errors) => {
    expect(validateReset(values)).toEqual(errors);
  });

  it.each([
    [['1', '2', '3', '4', '5'], ['1', '2', '3', '4', '5']],
    [['1', '2', '', '4', '5'], ['1', '2', '4', '5']],
    [['0', '0', '0', '0', '0'], ['0', '0', '0', '0', '0']],
  ])('boxes %j hold the digits %j', (boxes, digits) => {
    expect(pinDigits(boxes)).toEqual(digits);
    expect(validateReset({ token: pinDigits(boxes), password: 'abcde', password_confirmation: 'abcde' }).token)
      .toBe(digits.length === 5 ? undefined : 'Το PIN είναι υποχρεωτικό');
  });

  it.each([
    ['', 'missing'],
    ['maria@papadopoulos.test', undefined],
    ['maria@papadopoulos.t', 'malformed'],
    [' maria@papadopoulos.test', 'malformed'],
    ['maria.p+x@mail-1.example.gr', undefined],
    ['maria@papadopoulos', 'malformed'],
  ])('PIN request address %j -> %s', (email, problem) => {
    expect(emailStageProblem(email)).toBe(problem);
  });
});

describe('database settings rules', () => {
  const good = { host: 'localhost', port: '1433', username: 'sa', password: 'TORVADKUM', database: 'sx', driver: '{ODBC Driver 17 for SQL Server}' };
  it.each([
    ['untouched form', {}, { host: 'Required', username: 'Required', password: 'Required', database: 'Required', driver: 'Required' }],
    ['all valid', good, {}],
    ['port left empty', { ...good, port: '' }, {}],
    ['port never typed', { ...good, port: undefined }, {}],
    ['port of one character', { ...good, port: '1' }, { port: SHORT2 }],
    ['port of letters', { ...good, port: 'ab' }, {}],
    ['host of 51 characters', { ...good, host: long(51) }, { host: LONG50 }],
    ['host of 50 characters', { ...good, host: long(50) }, {}],
    ['host emptied after typing', { ...good, host: '' }, { host: SHORT2 }],
    ['username of one character', { ...good, username: 's' }, { username: SHORT2 }],
    ['no driver chosen', { ...good, driver: undefined }, { driver: 'Required' }],
    ['ODBC 18', { ...good, driver: '{ODBC Driver 18 for SQL Server}' }, {}],
  ])('%s', (_name, values, errors) => {
    expect(validateSettings(values)).toEqual(errors);
  });

  it.each([
    ['{ODBC Driver 18 for SQL Server}', 'ODBC 18'],
    ['{ODBC Driver 17 for SQL Server}', 'ODBC 17'],
    ['PostgreSQL Unicode', 'Δεν υπάρχει οδηγός'],
    ['', 'Δεν υπάρχει οδηγός'],
    ['ODBC Driver x', 'Δεν υπάρχει οδηγός'],
  ])('driver label of %j is %j', (driver, label) => {
    expect(driverLabel(driver)).toBe(label);
  });
});

describe('field errors from a refusal', () => {
  it.each([
    [{ email: ['These credentials do not match our records.', 'second'] }, { email: 'These credentials do not match our records.' }],
    [{ password: ['too short'], other: ['not a field'] }, { password: 'too short' }],
    [{ email: [] }, {}],
    [null, {}],
    ['text', {}],
  ])('%j -> %j', (errors, shown) => {
    expect(fieldErrorsFromReply(['email', 'password'], errors)).toEqual(shown);
  });
});
